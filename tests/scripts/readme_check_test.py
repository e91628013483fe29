#!/usr/bin/env python3
"""tools/readme-check.py on small README fixtures: it must reject a README that names a file, a
benchmark case or a test that does not exist, or a name outside backticks, and pass one that names
only what exists."""
import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
checker_path = os.path.join(root, "tools", "readme-check.py")
spec = importlib.util.spec_from_file_location("readme_check", checker_path)
readme_check = importlib.util.module_from_spec(spec)
spec.loader.exec_module(readme_check)

products = ["Kelvane", "Brisquel", "Zandrel"]
listed_cases = ["Kelvane_State_Save", "Brisquel_StereoLookAhead/min_time:2.000",
                "Zandrel_EditorPoll/moving:0/iterations:600/real_time", "Zandrel64Channels/rms:1"]
listed_tests = {"CalibrationPlot.CorrectedRoomIsFlatter", "Kelvane/CommonHostTest.StateRoundTrip"}

# Names only what the fixture tree, the case list and the test list hold.
honest_readme = """# Fixture

![A picture](docs/picture.png)

Run `tools/setup.sh`, then:

    bench/instructions-per-block.sh build Brisquel_StereoLookAhead

| Where | What |
|---|---|
| `plugins/<product>/PluginProcessor.*` | The processor. |
| `cmake/` | `VykProduct.cmake`, in `cmake/VykProduct.cmake`. |

The cases `Kelvane_State_Save`, `Zandrel_EditorPoll` and `Zandrel64Channels/rms:1`; the tests
`CalibrationPlot.CorrectedRoomIsFlatter` and `Kelvane/CommonHostTest.StateRoundTrip`. Files such as
`PluginProcessor.h`, `README.md` and `Kelvane.vst3`, and the path `build/bench/vyk_bench`, are none
of these.
"""


class ReadmeCheck(unittest.TestCase):
    def setUp(self):
        self.tree = tempfile.mkdtemp(prefix="readme-check-")
        for path in ["tools/setup.sh", "bench/instructions-per-block.sh", "docs/picture.png",
                     "cmake/VykProduct.cmake", "plugins/kelvane/PluginProcessor.h"]:
            os.makedirs(os.path.dirname(os.path.join(self.tree, path)), exist_ok=True)
            open(os.path.join(self.tree, path), "w").close()

    def tearDown(self):
        shutil.rmtree(self.tree)

    def problems(self, text, cases=listed_cases, tests=listed_tests, bench_products=None):
        return readme_check.check(text, self.tree, products, cases, bench_products, tests)[0]

    def test_a_readme_that_names_only_what_exists_passes(self):
        self.assertEqual(self.problems(honest_readme), [])

    def test_each_name_that_does_not_exist_is_reported(self):
        for wrong, right, problem in [
                ("tools/setup.sh", "tools/set-up.sh", "tools/set-up.sh does not exist"),
                ("docs/picture.png", "docs/pictures.png", "docs/pictures.png does not exist"),
                ("plugins/<product>/PluginProcessor.*", "plugins/<product>/PluginEditor.*",
                 "plugins/<product>/PluginEditor.* does not exist"),
                ("cmake/`", "cmakes/`", None),   # not a folder the README check covers: not a path
                ("cmake/VykProduct.cmake`.", "cmake/VykProducts.cmake`.", "cmake/VykProducts.cmake does not exist"),
                ("Brisquel_StereoLookAhead\n", "Brisquel_StereoLookAhead2\n",
                 "vyk_bench lists no case Brisquel_StereoLookAhead2"),
                ("`Zandrel_EditorPoll`", "`Zandrel_Editor`", "vyk_bench lists no case Zandrel_Editor"),
                ("`Kelvane_State_Save`", "`Kelvane_State_Save/min_time:2.000`",
                 "vyk_bench lists no case Kelvane_State_Save/min_time:2.000"),
                ("`CalibrationPlot.CorrectedRoomIsFlatter`", "`CalibrationPlot.CorrectedRoomIsFlat`",
                 "ctest lists no test CalibrationPlot.CorrectedRoomIsFlat"),
                ("`Kelvane_State_Save`", "Kelvane_State_Save", "Kelvane_State_Save is not in backticks"),
                ("`Kelvane/CommonHostTest.StateRoundTrip`", "Kelvane/CommonHostTest.StateRoundTrip",
                 "Kelvane/CommonHostTest.StateRoundTrip is not in backticks")]:
            with self.subTest(name=right):
                self.assertIn(wrong, honest_readme)
                found = [p.split(": ", 1)[1] for p in self.problems(honest_readme.replace(wrong, right, 1))]
                self.assertEqual(found, [problem] if problem else [])

    def test_cases_are_checked_only_against_what_the_build_has(self):
        # The sanitizer build has no benchmark program, and a build may hold some products' cases only.
        wrong_case = honest_readme.replace("`Kelvane_State_Save`", "`Kelvane_State_Lost`")
        self.assertEqual(self.problems(wrong_case, cases=None), [])
        self.assertEqual(self.problems(wrong_case, cases=["Brisquel_StereoLookAhead/min_time:2.000"],
                                       bench_products=["Brisquel"]), [])
        self.assertEqual(len(self.problems(wrong_case, bench_products=["Kelvane"])), 1)

    def test_the_program_fails_on_a_readme_naming_a_file_that_does_not_exist(self):
        with open(os.path.join(self.tree, "CMakeLists.txt"), "w") as f:
            f.write("set(VYK_PRODUCTS Kelvane Brisquel Zandrel)\n")
        readme = os.path.join(self.tree, "README.md")
        for text, status in [(honest_readme, 0), (honest_readme.replace("docs/picture.png", "docs/gone.png"), 1)]:
            with open(readme, "w") as f:
                f.write(text)
            result = subprocess.run([sys.executable, checker_path, "--readme", readme], stdout=subprocess.PIPE,
                                    stderr=subprocess.STDOUT, text=True, timeout=60)
            self.assertEqual(result.returncode, status, result.stdout)
            self.assertEqual("docs/gone.png does not exist" in result.stdout, status == 1, result.stdout)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + ["-v"])
