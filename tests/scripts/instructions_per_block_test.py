#!/usr/bin/env python3
"""bench/instructions-per-block.sh with stand-ins for vyk_bench and valgrind.

The stand-in benchmark program lists cases as the real one does (some with the suffixes Google
Benchmark appends for their registered minimum time, iterations, time and threads) and records the
arguments, the display and the request for the editor cases' fixed schedule it is run with,
reporting an error for an editor case without a display as the real one does; the stand-in valgrind runs it, the stand-in xvfb-run runs it on a display of its own, and the
stand-in callgrind_annotate prints a caller tree of one processBlock called ten times. So the
script's own work is checked quickly: which case it asks for, where it runs it, and what it says
when something is missing.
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
    "Zandrel_EditorPoll/moving:0/iterations:600/real_time",
    "Zandrel_EditorPoll/moving:1/iterations:600/real_time",
    "Pellimar_Upmix_2in_8out_71/min_warmup_time:0.500/repeats:3/process_time/real_time/threads:2",
    # One case registered twice: its name without suffixes fits both.
    "Tovald_Editor/iterations:1/real_time",
    "Tovald_Editor/iterations:5/real_time",
]

bench_stand_in = """#!/bin/sh
if [ "$1" = --benchmark_list_tests ]; then
    cat <<'EOF'
%s
EOF
    exit 0
fi
if [ -n "$BENCH_CRASHES" ]; then
    echo "Segmentation fault" >&2
    exit 139
fi
case "$*" in
    *_Editor*) if [ -z "$DISPLAY" ]; then
                   echo "Brisquel_Editor/iterations:1/real_time ERROR OCCURRED: 'needs a display (run under xvfb-run)'"
                   exit 0
               fi ;;
esac
printf '%%s\\n' "$@" "DISPLAY=$DISPLAY" "VYK_BENCH_FIXED_SCHEDULE=$VYK_BENCH_FIXED_SCHEDULE" > "$BENCH_ARGUMENTS"
""" % "\n".join(listed_cases)

# Runs the command on a display of its own, as xvfb-run does, and records its own options.
xvfb_run_stand_in = """#!/bin/sh
options=""
while [ $# -gt 0 ]; do
    case "$1" in
        -s) options="$options $1 '$2'"; shift 2 ;;
        -*) options="$options $1"; shift ;;
        *) break ;;
    esac
done
echo "$options" > "$XVFB_OPTIONS"
DISPLAY=:97 exec "$@"
"""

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


def path_without(names, folder, path=None):
    """A folder of links to every program on `path` (by default PATH) but those named, for a PATH
    that lacks them."""
    os.makedirs(folder)
    for directory in (path or os.environ.get("PATH", "")).split(os.pathsep):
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
        self.xvfb_options = os.path.join(self.work, "xvfb-options")
        stand_ins = os.path.join(self.work, "stand-ins")
        write_executable(os.path.join(self.build, "bench", "vyk_bench"), bench_stand_in)
        write_executable(os.path.join(stand_ins, "valgrind"), valgrind_stand_in)
        write_executable(os.path.join(stand_ins, "callgrind_annotate"), annotate_stand_in)
        write_executable(os.path.join(stand_ins, "xvfb-run"), xvfb_run_stand_in)
        self.path = stand_ins + os.pathsep + os.environ.get("PATH", "")

    def tearDown(self):
        shutil.rmtree(self.work)

    def run_script(self, *arguments, path=None, display=":5", crash=False):
        """The script with `display` as DISPLAY (None: unset), and a benchmark that crashes."""
        environment = dict(os.environ, PATH=path or self.path, BENCH_ARGUMENTS=self.arguments,
                           XVFB_OPTIONS=self.xvfb_options, BENCH_CRASHES="1" if crash else "")
        environment.pop("DISPLAY", None)
        environment.pop("VYK_BENCH_FIXED_SCHEDULE", None)
        if display is not None:
            environment["DISPLAY"] = display
        return subprocess.run(["bash", script, self.build, *arguments], env=environment,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=60)

    def benchmark_arguments(self):
        with open(self.arguments) as f:
            return dict(line.strip().lstrip("-").split("=", 1) for line in f if "=" in line)

    def test_a_case_is_found_as_listed_or_without_its_suffixes(self):
        for given, listed in [("Brisquel_StereoLookAhead", "Brisquel_StereoLookAhead/min_time:2.000"),
                              ("Brisquel_StereoLookAhead/min_time:2.000", "Brisquel_StereoLookAhead/min_time:2.000"),
                              ("Brisquel_SixteenChannelsLookAhead", "Brisquel_SixteenChannelsLookAhead/min_time:2.000"),
                              ("Zandrel64Channels/rms:1", "Zandrel64Channels/rms:1"),
                              ("Kelvane_State_Save", "Kelvane_State_Save"),
                              ("Kelvane_EqBandLoop_16Out_48th/generic", "Kelvane_EqBandLoop_16Out_48th/generic"),
                              ("Brisquel_Editor", "Brisquel_Editor/iterations:1/real_time"),
                              ("Brisquel_Editor/iterations:1/real_time", "Brisquel_Editor/iterations:1/real_time"),
                              ("Zandrel_EditorPoll/moving:1", "Zandrel_EditorPoll/moving:1/iterations:600/real_time"),
                              ("Pellimar_Upmix_2in_8out_71", listed_cases[-3]),
                              ("Tovald_Editor/iterations:5/real_time", "Tovald_Editor/iterations:5/real_time")]:
            with self.subTest(case=given):
                result = self.run_script(given)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout.strip(), "5234 instructions per call over 10 calls")
                # The filter, a regular expression as the benchmark program applies it, runs that
                # case alone.
                pattern = self.benchmark_arguments()["benchmark_filter"]
                self.assertEqual([c for c in listed_cases if re.search(pattern, c)], [listed], pattern)

    def test_an_unknown_case_a_part_of_a_name_or_a_name_of_two_cases_is_refused_with_the_list(self):
        for given, problem in [("Brisquel_Nothing", "no case named 'Brisquel_Nothing'"),
                               ("Brisquel_Stereo", "no case named 'Brisquel_Stereo'"),
                               ("Zandrel64Channels", "no case named 'Zandrel64Channels'"),
                               ("Zandrel_EditorPoll", "no case named 'Zandrel_EditorPoll'"),
                               ("Zandrel64Channels/rms:.", "no case named 'Zandrel64Channels/rms:.'"),
                               ("Brisquel_StereoLookAhead/min_time:3.000",
                                "no case named 'Brisquel_StereoLookAhead/min_time:3.000'"),
                               ("Tovald_Editor", "'Tovald_Editor' names more than one case")]:
            with self.subTest(case=given):
                result = self.run_script(given)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(problem, result.stderr)
                self.assertIn("Brisquel_StereoLookAhead/min_time:2.000", result.stderr)
                self.assertFalse(os.path.exists(self.arguments), "the benchmark ran")

    def test_the_case_runs_on_a_screen_of_its_own_and_asks_for_the_fixed_schedule(self):
        # Under xvfb-run with a display or without one: no window manager or other window comes
        # between an editor and its paints.
        for display in (None, "", ":5"):
            with self.subTest(display=display):
                for written in (self.arguments, self.xvfb_options):
                    if os.path.exists(written):
                        os.remove(written)
                result = self.run_script("Brisquel_Editor", display=display)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout.strip(), "5234 instructions per call over 10 calls")
                self.assertEqual(result.stderr, "")
                arguments = self.benchmark_arguments()
                self.assertEqual(arguments["DISPLAY"], ":97")
                self.assertEqual(arguments["VYK_BENCH_FIXED_SCHEDULE"], "1")
                with open(self.xvfb_options) as f:
                    self.assertIn("-a", f.read().split())

    def test_without_xvfb_run_the_case_runs_on_the_display_after_a_word_about_it(self):
        path = path_without({"xvfb-run"}, os.path.join(self.work, "no-xvfb-run"), self.path)
        result = self.run_script("Brisquel_Editor", path=path, display=":5")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.strip(), "5234 instructions per call over 10 calls")
        self.assertIn("xvfb-run is not installed, so the case runs on DISPLAY :5", result.stderr)
        self.assertIn("apt-get install xvfb", result.stderr)
        arguments = self.benchmark_arguments()
        self.assertEqual(arguments["DISPLAY"], ":5")
        self.assertEqual(arguments["VYK_BENCH_FIXED_SCHEDULE"], "1")

    def test_without_a_display_or_xvfb_run_it_says_so(self):
        path = path_without({"xvfb-run"}, os.path.join(self.work, "no-xvfb-run"), self.path)
        result = self.run_script("Brisquel_Editor", path=path, display=None)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("no X server", result.stderr)
        self.assertIn("apt-get install xvfb", result.stderr)
        # The benchmark's own complaint reaches the user, not a count of nothing.
        self.assertIn("ERROR OCCURRED: 'needs a display", result.stderr)
        self.assertNotIn("no calls", result.stderr)

        # A case that needs no display still runs, after the same word.
        result = self.run_script("Kelvane_State_Save", path=path, display=None)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("no X server", result.stderr)

    def test_a_benchmark_that_crashes_is_reported_with_its_output(self):
        result = self.run_script("Kelvane_State_Save", crash=True)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("Kelvane_State_Save failed under callgrind", result.stderr)
        self.assertIn("Segmentation fault", result.stderr)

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
