#!/usr/bin/env python3
"""Tests of the configure step that patches the framework's sources (cmake/VykFrameworkPatching.cmake),
run as configure runs it, with the patch program configure found and with a stand-in for BSD patch.

  framework_patching_test.py --cmake <cmake> --script <VykFrameworkPatching.cmake> --modules <folder>
      --patches <folder> --built-copy <the build's patched copies> --patch <patch program>
      [--gnu-patch <GNU patch, for the stand-in>] <test name>
"""

import argparse
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = pathlib.Path(__file__).resolve().parent
BSD_STAND_IN = HERE / "bsd_patch.py"
# Each patched source below the module folder, and where its copy goes below the destination.
PATCHED_SOURCES = {
    "juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp": "juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp",
    "juce_audio_processors/format_types/juce_VST3Common.h": "juce_audio_plugin_client/VST3/juce_VST3Common.h",
    "juce_audio_processors/utilities/juce_AudioProcessorValueTreeState.cpp":
        "juce_audio_processors/utilities/juce_AudioProcessorValueTreeState.cpp"}
COPIES = list(PATCHED_SOURCES.values())

args = None


def patch_programs():
    """(name, program, environment) of each patch program to test with."""
    programs = [("the configured patch program", args.patch, dict(os.environ))]
    if args.gnu_patch:
        programs.append(("the BSD patch stand-in", str(BSD_STAND_IN), dict(os.environ, VYK_GNU_PATCH=args.gnu_patch)))
    return programs


def run_patching(program, environment, destination, modules=None, patches=None):
    return subprocess.run([args.cmake, "-DPATCH_PROGRAM=" + program, "-DMODULES=" + str(modules or args.modules),
                           "-DPATCHES=" + str(patches or args.patches), "-DDESTINATION=" + str(destination),
                           "-P", args.script],
                          env=environment, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True)


def patch_files(patches):
    return sorted(patches.glob("*.patch"))


def append_a_line_to(source):
    """A framework source that differs only after the last hunk: every patch still applies."""
    def change(modules, patches):
        with open(modules / source, "ab") as file:
            file.write(b"// a line of another release\r\n")
    change.__name__ = "append_a_line_to_" + pathlib.PurePath(source).name
    return change


def change_a_line_a_patch_adds(modules, patches):
    """A patch that still applies exactly, but adds something else (the last patch, on whose lines
    no other depends)."""
    patch = patch_files(patches)[-1]
    lines = patch.read_text().split("\n")
    added = next(i for i, line in enumerate(lines) if line.startswith("+") and not line.startswith("+++"))
    lines[added] += " // changed"
    patch.write_text("\n".join(lines))


def change_a_line_a_patch_expects(modules, patches):
    """A patch whose context is not in the source."""
    patch = patch_files(patches)[0]
    lines = patch.read_text().split("\n")
    hunk = next(i for i, line in enumerate(lines) if line.startswith("@@"))
    context = next(i for i in range(hunk, len(lines)) if lines[i].startswith(" ") and lines[i].strip())
    lines[context] += " // not in the source"
    patch.write_text("\n".join(lines))


class FrameworkPatching(unittest.TestCase):
    def setUp(self):
        self.scratch = pathlib.Path(tempfile.mkdtemp(prefix="vyk-framework-patching-"))
        self.addCleanup(shutil.rmtree, self.scratch)

    def copy_of_modules(self, folder):
        modules = folder / "modules"
        for source in PATCHED_SOURCES:
            (modules / source).parent.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(pathlib.Path(args.modules) / source, modules / source)
        return modules

    def copy_of_patches(self, folder):
        patches = folder / "patches"
        shutil.copytree(args.patches, patches)
        return patches

    def test_BothPatchProgramsMakeTheBuildsCopy(self):
        # The framework's sources as shipped (CRLF line ends) and as a checkout may give them (LF).
        with_lf_ends = self.copy_of_modules(self.scratch)
        for source in PATCHED_SOURCES:
            (with_lf_ends / source).write_bytes((with_lf_ends / source).read_bytes().replace(b"\r\n", b"\n"))
        for modules in [args.modules, with_lf_ends]:
            for name, program, environment in patch_programs():
                with self.subTest(modules=str(modules), program=name):
                    destination = self.scratch / "destination" / str(modules).replace("/", "-") / name.replace(" ", "-")
                    result = run_patching(program, environment, destination, modules)
                    self.assertEqual(result.returncode, 0, result.stdout)
                    for copy in COPIES:
                        self.assertEqual((destination / copy).read_bytes(),
                                         (pathlib.Path(args.built_copy) / copy).read_bytes(),
                                         "%s differs from the build's copy" % copy)
        if args.gnu_patch:
            # The stand-in is only a test of anything while it refuses what BSD patch lacks.
            refused = subprocess.run([str(BSD_STAND_IN), "--no-backup-if-mismatch", "-p1"], stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, env=dict(os.environ, VYK_GNU_PATCH=args.gnu_patch))
            self.assertEqual(refused.returncode, 2)

    def test_AChangedSourceOrPatchStopsConfigure(self):
        cases = [(append_a_line_to(source), "is not the one the patches in cmake/patches/ were written for")
                 for source in PATCHED_SOURCES]
        cases += [(change_a_line_a_patch_adds, "other than the one pinned in cmake/VykFrameworkPatching.cmake"),
                  (change_a_line_a_patch_expects, "does not apply to the framework's sources")]
        for change, message in cases:
            for name, program, environment in patch_programs():
                with self.subTest(change=change.__name__, program=name):
                    folder = self.scratch / (change.__name__ + "-" + name.replace(" ", "-"))
                    modules, patches = self.copy_of_modules(folder), self.copy_of_patches(folder)
                    change(modules, patches)
                    destination = folder / "destination"
                    result = run_patching(program, environment, destination, modules, patches)
                    self.assertNotEqual(result.returncode, 0, result.stdout)
                    self.assertIn(message, " ".join(result.stdout.split()))
                    for copy in COPIES:
                        self.assertFalse((destination / copy).exists(), copy + " was written")

    def test_AnUnchangedCopyIsNotRewritten(self):
        # A rewritten copy, even with the same bytes, would rebuild every plug-in.
        name, program, environment = patch_programs()[0]
        destination = self.scratch / "destination"
        self.assertEqual(run_patching(program, environment, destination).returncode, 0)
        an_hour_ago = (destination / COPIES[0]).stat().st_mtime - 3600
        for copy in COPIES:
            os.utime(destination / copy, (an_hour_ago, an_hour_ago))
        self.assertEqual(run_patching(program, environment, destination).returncode, 0)
        for copy in COPIES:
            self.assertEqual((destination / copy).stat().st_mtime, an_hour_ago, copy + " was rewritten")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    for option in ["--cmake", "--script", "--modules", "--patches", "--built-copy", "--patch"]:
        parser.add_argument(option, required=True)
    parser.add_argument("--gnu-patch", default="")
    parser.add_argument("test")
    args = parser.parse_args()
    unittest.main(argv=[sys.argv[0], "FrameworkPatching.test_" + args.test], verbosity=2)
