#!/usr/bin/perl
# SPDX-License-Identifier: MIT
# Puts the default PINs back into a consumer's normalised output, so that one golden file holds for a
# build of any PINs. The build's PINs are VANTOR_PIN and VANTOR_NEW_PIN, the spelling of the golden files
# VANTOR_GOLDEN_PIN and VANTOR_GOLDEN_NEW_PIN; with the default PINs nothing changes.
#
#   pins.pl FILE   (rewritten in place)
#
# Only where a PIN is shown: a word of a command line ("--pin gral", "PKCS11_PIN=gral", quoted as lib.sh
# quotes it), a quoted PIN after "login(", "Login(CKU_..., " or "pin " ("login('gral')",
# "C_Login(CKU_USER, \"gral\")", "pin \"gral\""), and the pin_len of a C_Login in the journal that took
# the user PIN (any answer but CKR_PIN_INCORRECT). Elsewhere the same text stays. A default PIN shown in
# those places in a build of others was typed where the build's belongs: it becomes "<gral: not the
# build's PIN>", which no golden file shows.
use strict;
use warnings;

# An argument as lib.sh's show_command shows it.
sub shown {
    my ($arg) = @_;
    return $arg if $arg =~ m{^[A-Za-z0-9_./:=\@%+,-]+$};
    $arg =~ s/'/'\\''/g;
    return "'$arg'";
}

my %golden;
for my $which (qw(PIN NEW_PIN)) {
    my ($build, $default) = ($ENV{"VANTOR_$which"} // '', $ENV{"VANTOR_GOLDEN_$which"} // '');
    $golden{$build} = $default if $build ne '' && $build ne $default;
}
exit 0 unless %golden;
my $login = exists $golden{$ENV{VANTOR_PIN} // ''} ? $ENV{VANTOR_PIN} : undef;
my %build = map { $_ => 1 } grep { $_ ne '' } $ENV{VANTOR_PIN} // '', $ENV{VANTOR_NEW_PIN} // '';
my %typed = map { $_ => "<$_: not the build's PIN>" } grep { !$build{$_} } values %golden;
my $pins = join '|', map { quotemeta } sort { length $b <=> length $a } keys %golden, keys %typed;

# A PIN shown in its place: the golden spelling of a build PIN, a mark on a typed default one.
sub pin { my ($pin) = @_; return exists $golden{$pin} ? $golden{$pin} : $typed{$pin}; }

# A word of a command line, bare or quoted: the golden spelling if it is a build PIN or VAR=PIN.
sub word {
    my ($word) = @_;
    my $text = $word;
    if ($text =~ /^'(.*)'$/s) {
        $text = $1;
        $text =~ s/'\\''/'/g;
    }
    return shown(pin($text)) if exists $golden{$text} || exists $typed{$text};
    return shown($1 . pin($2)) if $text =~ /^(\w+=)(.*)$/s && (exists $golden{$2} || exists $typed{$2});
    return $word;
}

my $file = shift or die "usage: pins.pl FILE\n";
open my $in, '<', $file or die "$file: $!\n";
my @lines = <$in>;
close $in;
for (@lines) {
    if (/^\$ /) {
        s{(?<!\S)('(?:[^']|'\\'')*'|[^\s']+)(?!\S)}{word($1)}ge;
    } else {
        s{((?:[Ll]ogin\((?:CKU_\w+, )?|pin )(["']))($pins)\2}{$1 . pin($3) . $2}ge;
    }
    if (defined $login && /C_Login/ && !/CKR_PIN_INCORRECT/) {
        my ($from, $to) = (length $login, length $golden{$login});
        s/\bpin_len(":|=)$from\b/pin_len$1$to/g;
    }
}
open my $out, '>', $file or die "$file: $!\n";
print $out @lines;
close $out or die "$file: $!\n";
