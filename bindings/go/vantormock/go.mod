module example.org/vantor-mock/vantormock

go 1.19
