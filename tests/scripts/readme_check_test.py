#!/usr/bin/env python3
"""tools/readme-check.py on small README fixtures: it must reject a README that names a file, a
benchmark case or a test that does not exist, a name outside backticks, or an in-page link to no
heading, and pass one that names only what exists."""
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

# Names only what the fixture tree, the case list and the test list hold, and links only to its
# own headings.
honest_readme = """# Fixture

See [the set-up](#set-up), [the second one](#set-up-1), [the plug-in](#kelvane-graphic-equaliser-calibrator)
and [the tests](#the-tests-tests).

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

## Set-up

The tests in `tests/scripts/`, the toolbar in `shared/ui/VYKUtilityToolbar.h`, CI's `.ci/run` and the
top `CMakeLists.txt`. Build trees (`build/sanitize`, `build/plugins/<name>/pictures/`), installed
bundles (`~/.vst3/Kelvane.vst3`) and addresses (https://example.org/tests/none, <https://example.org/shared/none>)
are not the repository's.

```
# not a heading: a comment in a command block
```

A product's `plugins/<product>/CMakeLists.txt` names its files from its own folder:

    vyk_product(Kelvane UNIT_TESTS tests/<...>Test.cpp)

### Set-up

### Kelvane: graphic-equaliser calibrator

### The tests (`tests/`)
"""


class ReadmeCheck(unittest.TestCase):
    def setUp(self):
        self.tree = tempfile.mkdtemp(prefix="readme-check-")
        for path in ["tools/setup.sh", "bench/instructions-per-block.sh", "docs/picture.png",
                     "cmake/VykProduct.cmake", "plugins/kelvane/PluginProcessor.h",
                     "tests/scripts/readme_check_test.py", "shared/ui/VYKUtilityToolbar.h", ".ci/run",
                     "CMakeLists.txt", "build/bench/vyk_bench", "plugins/kelvane/CMakeLists.txt",
                     "plugins/kelvane/tests/StateTest.cpp"]:
            os.makedirs(os.path.dirname(os.path.join(self.tree, path)), exist_ok=True)
            open(os.path.join(self.tree, path), "w").close()
        # The build tree inside the source folder is no part of the repository.
        with open(os.path.join(self.tree, ".gitignore"), "w") as f:
            f.write("/build*/\n*.swp\n")
        with open(os.path.join(self.tree, "CMakeLists.txt"), "w") as f:
            f.write("set(VYK_PRODUCTS Kelvane Brisquel Zandrel)\n")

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
                 "Kelvane/CommonHostTest.StateRoundTrip is not in backticks"),
                # Every top-level folder of the repository holds paths, hidden ones too.
                ("`tests/scripts/`", "`tests/script/`", "tests/script/ does not exist"),
                ("shared/ui/VYKUtilityToolbar.h", "shared/ui/VykUtilityToolbar.h",
                 "shared/ui/VykUtilityToolbar.h does not exist"),
                ("`.ci/run`", "`.ci/run.sh`", ".ci/run.sh does not exist"),
                ("tests/<...>Test.cpp)", "tests/<...>Tests.cpp)", "plugins/<product>/tests/<...>Tests.cpp does not exist"),
                # In-page links name a heading as GitHub makes its anchor.
                ("(#set-up)", "(#setup)", "#setup names no heading of this page"),
                ("(#set-up-1)", "(#set-up-2)", "#set-up-2 names no heading of this page"),
                ("(#kelvane-graphic-equaliser-calibrator)", "(#kelvane:-graphic-equaliser-calibrator)",
                 "#kelvane:-graphic-equaliser-calibrator names no heading of this page"),
                ("(#the-tests-tests)", "(#The-Tests-tests)", "#The-Tests-tests names no heading of this page"),
                ("(#set-up)", "(#not-a-heading-a-comment-in-a-command-block)",
                 "#not-a-heading-a-comment-in-a-command-block names no heading of this page")]:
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

    def test_the_program_fails_on_a_readme_naming_a_file_or_a_heading_that_does_not_exist(self):
        readme = os.path.join(self.tree, "README.md")
        for text, problem in [(honest_readme, None),
                              (honest_readme.replace("docs/picture.png", "docs/gone.png"), "docs/gone.png does not exist"),
                              (honest_readme.replace("(#set-up)", "(#gone)"), "#gone names no heading of this page")]:
            with self.subTest(problem=problem):
                with open(readme, "w") as f:
                    f.write(text)
                result = subprocess.run([sys.executable, checker_path, "--readme", readme], stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True, timeout=60)
                self.assertEqual(result.returncode, 1 if problem else 0, result.stdout)
                if problem:
                    self.assertIn(problem, result.stdout)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + ["-v"])
