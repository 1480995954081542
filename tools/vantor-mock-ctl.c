/* SPDX-License-Identifier: MIT */
/* vantor-mock-ctl SOCKET COMMAND [ARG]: sends one command to the control socket of a running
   vantor-mock module and prints the answer's text. Exit 0 on "ok", 1 on "error", 2 when the socket
   cannot be reached or the command line is wrong. A relative file for objects or journal is made
   absolute against this program's working folder first: the module opens it in its own. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

/* Room for the longest line the module accepts and for its longest answer. */
#define LINE_LIMIT (64 * 1024)

static int usage(void) {
    fprintf(stderr, "usage: vantor-mock-ctl SOCKET COMMAND [ARG]\n"
                    "commands: faults [PLAN], remove [SLOT], insert [SLOT], reset, objects [FILE], journal "
                    "[FILE], status, "
                    "tokens, ping\n");
    return 2;
}

/* Prints the text of the answer line in answer[0..used) and gives the exit status it stands for. */
static int report(char *answer, size_t used, const char *path) {
    char *end = memchr(answer, '\n', used);
    if (end == NULL) {
        fprintf(stderr, "vantor-mock-ctl: %s closed the connection without an answer\n", path);
        return 2;
    }
    *end = '\0';
    if (strcmp(answer, "ok") == 0)
        return 0;
    if (strncmp(answer, "ok ", 3) == 0) {
        printf("%s\n", answer + 3);
        return 0;
    }
    if (strncmp(answer, "error ", 6) == 0) {
        fprintf(stderr, "%s\n", answer + 6);
        return 1;
    }
    fprintf(stderr, "vantor-mock-ctl: unexpected answer: %s\n", answer);
    return 2;
}

/* ARG as the module must see it: a relative file of objects or journal joined to the working folder,
   as a malloc'd string in *joined (NULL when ARG goes as it is). -1 when that fails. */
static int absolute_argument(const char *command, const char *argument, char **joined) {
    *joined = NULL;
    if (argument == NULL || argument[0] == '/' ||
        (strcmp(command, "objects") != 0 && strcmp(command, "journal") != 0))
        return 0;
    char *folder = getcwd(NULL, 0);
    if (folder == NULL) {
        fprintf(stderr, "vantor-mock-ctl: cannot make %s absolute: %s\n", argument, strerror(errno));
        return -1;
    }
    size_t length = strlen(folder) + 1 + strlen(argument) + 1;
    *joined = malloc(length);
    if (*joined == NULL) {
        fprintf(stderr, "vantor-mock-ctl: out of memory\n");
        free(folder);
        return -1;
    }
    snprintf(*joined, length, "%s/%s", folder, argument);
    free(folder);
    return 0;
}

static int send_all(int fd, const char *text, size_t length) {
    while (length > 0) {
        ssize_t n = send(fd, text, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        text += n;
        length -= (size_t)n;
    }
    return 0;
}

int main(int argc, char **argv) {
    if (argc < 3 || argc > 4)
        return usage();
    const char *path = argv[1];
    const char *command = argv[2];
    const char *argument = argc == 4 ? argv[3] : NULL;
    if (strchr(command, '\n') != NULL || (argument != NULL && strchr(argument, '\n') != NULL)) {
        fprintf(stderr, "vantor-mock-ctl: a command is one line: no line break in COMMAND or ARG\n");
        return 2;
    }

    char *joined = NULL;
    if (absolute_argument(command, argument, &joined) != 0)
        return 2;
    if (joined != NULL)
        argument = joined;

    struct sockaddr_un address;
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (strlen(path) >= sizeof address.sun_path) {
        fprintf(stderr, "vantor-mock-ctl: %s: path too long for a socket\n", path);
        return 2;
    }
    memcpy(address.sun_path, path, strlen(path));
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, (struct sockaddr *)&address, sizeof address) != 0) {
        fprintf(stderr, "vantor-mock-ctl: cannot connect to %s: %s\n", path, strerror(errno));
        return 2;
    }

    size_t length = strlen(command) + (argument != NULL ? 1 + strlen(argument) : 0) + 1;
    char *line = malloc(length + 1);
    if (line == NULL) {
        fprintf(stderr, "vantor-mock-ctl: out of memory\n");
        return 2;
    }
    snprintf(line, length + 1, "%s%s%s\n", command, argument != NULL ? " " : "",
             argument != NULL ? argument : "");
    int sent = send_all(fd, line, length);
    free(line);
    free(joined);
    if (sent != 0) {
        fprintf(stderr, "vantor-mock-ctl: cannot send to %s: %s\n", path, strerror(errno));
        return 2;
    }
    shutdown(fd, SHUT_WR);

    /* The answer is one line; the module may answer a very long command before reading all of it. */
    size_t size = LINE_LIMIT + 256, used = 0;
    char *answer = malloc(size + 1);
    if (answer == NULL) {
        fprintf(stderr, "vantor-mock-ctl: out of memory\n");
        return 2;
    }
    for (;;) {
        if (used == size) {
            char *grown = realloc(answer, size * 2 + 1);
            if (grown == NULL) {
                fprintf(stderr, "vantor-mock-ctl: out of memory\n");
                free(answer);
                return 2;
            }
            answer = grown;
            size *= 2;
        }
        ssize_t n = read(fd, answer + used, size - used);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        used += (size_t)n;
        if (memchr(answer + used - (size_t)n, '\n', (size_t)n) != NULL)
            break;
    }
    close(fd);
    int status = report(answer, used, path);
    free(answer);
    return status;
}
