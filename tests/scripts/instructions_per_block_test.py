#!/usr/bin/env python3
"""bench/instructions-per-block.sh with stand-ins for vyk_bench and valgrind.

The stand-in benchmark program lists cases as the real one does (some with the minimum time they
were registered with) and records the arguments it is run with; the stand-in valgrind runs it, and
the stand-in callgrind_annotate prints a caller tree of one processBlock called ten times. So the
script's own work is checked quickly: which case it asks for, and what it says when something is
missing.
"""
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
script = os.path.join(root, "bench", "instructions-per-block.sh")

listed_cases = [
    "Kelvane_State_Save",
    "Kelvane_State_Restore",
    "Kelvane_EqBandLoop_16Out_48th/generic",
    "Brisquel_StereoLookAhead/min_time:2.000",
    "Brisquel_SixteenChannelsLookAhead/min_time:2.000",
    "Brisquel_SixteenChannelsLookAhead_WorstBlock/min_time:2.000",
    "Brisquel_Editor/iterations:1/real_time",
    "Zandrel64Channels/rms:1",
    "Zandrel64Channels/rms:0",
]

bench_stand_in = """#!/bin/sh
if [ "$1" = --benchmark_list_tests ]; then
    cat <<'EOF'
%s
EOF
    exit 0
fi
printf '%%s\\n' "$@" > "$BENCH_ARGUMENTS"
""" % "\n".join(listed_cases)

valgrind_stand_in = """#!/bin/sh
out=""
while [ $# -gt 0 ]; do
    case "$1" in
        --callgrind-out-file=*) out="${1#*=}"; shift ;;
        --*) shift ;;
        *) break ;;
    esac
done
"$@" || exit $?
echo "callgrind output" > "$out"
"""

annotate_stand_in = """#!/bin/sh
cat <<'EOF'
  1,000 ( 0.10%)  < BenchCommon.h:runBlocks (10x) [vyk_bench]
 52,340 ( 5.00%)  *  PluginProcessor.cpp:BrisquelAudioProcessor::processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) [vyk_bench]

EOF
"""


def write_executable(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)


def path_without(names, folder):
    """A folder of links to every program on PATH but those named, for a PATH that lacks them."""
    os.makedirs(folder)
    for directory in os.environ.get("PATH", "").split(os.pathsep):
        if not os.path.isdir(directory):
            continue
        for entry in os.listdir(directory):
            target = os.path.join(directory, entry)
            link = os.path.join(folder, entry)
            if entry in names or os.path.lexists(link) or not os.access(target, os.X_OK):
                continue
            os.symlink(target, link)
    return folder


class InstructionsPerBlock(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="instructions-per-block-")
        self.build = os.path.join(self.work, "build")
        self.arguments = os.path.join(self.work, "arguments")
        stand_ins = os.path.join(self.work, "stand-ins")
        write_executable(os.path.join(self.build, "bench", "vyk_bench"), bench_stand_in)
        write_executable(os.path.join(stand_ins, "valgrind"), valgrind_stand_in)
        write_executable(os.path.join(stand_ins, "callgrind_annotate"), annotate_stand_in)
        self.path = stand_ins + os.pathsep + os.environ.get("PATH", "")

    def tearDown(self):
        shutil.rmtree(self.work)

    def run_script(self, *arguments, path=None):
        environment = dict(os.environ, PATH=path or self.path, BENCH_ARGUMENTS=self.arguments)
        return subprocess.run(["bash", script, self.build, *arguments], env=environment,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=60)

    def benchmark_arguments(self):
        with open(self.arguments) as f:
            return dict(line.strip().lstrip("-").split("=", 1) for line in f if "=" in line)

    def test_a_case_is_found_as_listed_or_without_its_min_time(self):
        for given, listed in [("Brisquel_StereoLookAhead", "Brisquel_StereoLookAhead/min_time:2.000"),
                              ("Brisquel_StereoLookAhead/min_time:2.000", "Brisquel_StereoLookAhead/min_time:2.000"),
                              ("Brisquel_SixteenChannelsLookAhead", "Brisquel_SixteenChannelsLookAhead/min_time:2.000"),
                              ("Zandrel64Channels/rms:1", "Zandrel64Channels/rms:1"),
                              ("Kelvane_State_Save", "Kelvane_State_Save"),
                              ("Kelvane_EqBandLoop_16Out_48th/generic", "Kelvane_EqBandLoop_16Out_48th/generic")]:
            with self.subTest(case=given):
                result = self.run_script(given)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout.strip(), "5234 instructions per call over 10 calls")
                # The filter, a regular expression as the benchmark program applies it, runs that
                # case alone.
                pattern = self.benchmark_arguments()["benchmark_filter"]
                self.assertEqual([c for c in listed_cases if re.search(pattern, c)], [listed], pattern)

    def test_an_unknown_case_or_a_part_of_a_name_is_refused_with_the_list(self):
        for given in ["Brisquel_Nothing", "Brisquel_Stereo", "Zandrel64Channels", "Brisquel_Editor",
                      "Zandrel64Channels/rms:."]:
            with self.subTest(case=given):
                result = self.run_script(given)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn("no case named '%s'" % given, result.stderr)
                self.assertIn("Brisquel_StereoLookAhead/min_time:2.000", result.stderr)
                self.assertFalse(os.path.exists(self.arguments), "the benchmark ran")

    def test_the_seconds_reach_the_benchmark_and_a_case_with_its_own_time_says_it_keeps_it(self):
        result = self.run_script("Kelvane_State_Save", "processBlock(", "3")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.benchmark_arguments()["benchmark_min_time"], "3")
        self.assertEqual(result.stderr, "")

        result = self.run_script("Brisquel_StereoLookAhead", "processBlock(", "3")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("keeps the minimum time", result.stderr)

    def test_a_function_that_is_not_called_is_reported(self):
        result = self.run_script("Kelvane_State_Save", "ZandrelAudioProcessor::processBlock(")
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("no calls of a function named like", result.stderr)

    def test_without_valgrind_it_says_how_to_install_it(self):
        path = path_without({"valgrind", "callgrind_annotate"}, os.path.join(self.work, "no-valgrind"))
        result = self.run_script("Kelvane_State_Save", path=path)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("valgrind is not installed", result.stderr)
        self.assertIn("apt-get install valgrind", result.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + ["-v"])
