#!/usr/bin/env python3
"""A stand-in for the BSD patch program (FreeBSD's, the one macOS ships), for testing on a machine
that has only GNU patch.

It takes only the short options of BSD patch's synopsis and refuses every long option, so a call
that it accepts uses nothing that is GNU patch's alone. It prints BSD's wording ("Patching file X
using Plan A...", "Hunk #1 succeeded at N.", "Hunk #1 failed at N."), so a caller that judges
success by GNU's words fails. The patching itself is handed to GNU patch, whose path is in
$VYK_GNU_PATCH ("patch" if unset), and its exit status is passed on.
"""

import getopt
import os
import re
import subprocess
import sys

# BSD patch's options: [-bCcEeflNnRstuv] [-B prefix] [-D symbol] [-d dir] [-F fuzz] [-i file]
# [-o file] [-p num] [-r file] [-V method] [-x num] [-z suffix].
BSD_OPTIONS = "bB:cCd:D:eEfF:i:lnNo:p:r:RstuvV:x:z:"

USAGE = """usage: patch [-bCcEeflNnRstuv] [-B backup-prefix] [-D symbol] [-d directory]
             [-F max-fuzz] [-i patchfile] [-o out-file] [-p strip-count]
             [-r rej-name] [-V t | nil | never | none] [-x number]
             [-z backup-ext] [origfile [patchfile]]
       patch <patchfile"""


def gnu_arguments(options):
    """GNU patch's arguments for the BSD options given: the same letters, but -C (check only),
    which GNU spells --dry-run, and -x (debugging), which GNU lacks."""
    arguments = []
    for option, value in options:
        if option == "-C":
            arguments.append("--dry-run")
        elif option != "-x":
            arguments += [option, value] if value else [option]
    return arguments


def bsd_wording(text):
    """GNU patch's verbose report in BSD's words."""
    text = re.sub(r"^patching file (.*)\nUsing Plan A\.\.\.$", r"Patching file \1 using Plan A...", text, flags=re.M)
    text = re.sub(r"^Hunk #(\d+) FAILED at", r"Hunk #\1 failed at", text, flags=re.M)
    return re.sub(r"^(\d+ out of \d+ hunks?) (FAILED|ignored) -- saving rejects to file ",
                  lambda match: "%s %s--saving rejects to " % (match.group(1), match.group(2).lower()), text, flags=re.M)


def main(argv):
    long_options = [arg for arg in argv if arg.startswith("--") and arg != "--"]
    if long_options:
        sys.stderr.write("patch: unrecognized option `%s'\n%s\n" % (long_options[0], USAGE))
        return 2
    try:
        options, operands = getopt.getopt(argv, BSD_OPTIONS)
    except getopt.GetoptError as error:
        sys.stderr.write("patch: %s\n%s\n" % (error, USAGE))
        return 2
    if any(option == "-v" for option, _ in options):
        print("patch 2.0-12u11 FreeBSD (stand-in)")
        return 0
    quiet = any(option == "-s" for option, _ in options)
    gnu = [os.environ.get("VYK_GNU_PATCH", "patch")] + gnu_arguments(options) + ([] if quiet else ["--verbose"])
    result = subprocess.run(gnu + operands, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            universal_newlines=True)
    sys.stdout.write(bsd_wording(result.stdout))
    return result.returncode


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
