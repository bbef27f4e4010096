"""The test command's graph of steps (tools/harness/graph.py): steps that need nothing of each
other overlap, a step waits for what it needs, for cores and for a lock that a running step
holds, and a failure stops what depends on it and shows its log's end and how to run it alone.
    python3 ROOT tests.graph_test [unittest options]"""

import io
import os
import shutil
import tempfile
import unittest

from tools.harness.graph import GraphError, Step, check_graph, run

# A step that waits (up to 10 s) for a file that another step writes: it passes only when that
# step runs at the same time or before it.
WAIT_FOR = "for i in $(seq 100); do [ -e %s ] && exit 0; sleep 0.1; done; exit 1"


class GraphTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="graph-test-")
        self.addCleanup(shutil.rmtree, self.folder)

    def run_steps(self, steps, capacity=4):
        out = io.StringIO()
        code = run(steps, self.folder, os.path.join(self.folder, "logs"), capacity, out)
        return code, out.getvalue()

    def test_graphs_that_cannot_run_are_refused_by_name(self):
        for name, steps, said in (
            ("an unknown need", [Step("a", "true", needs=["b"])], "a needs b"),
            ("a name twice", [Step("a", "true"), Step("a", "true")], "named twice"),
            (
                "a cycle",
                [Step("a", "true", needs=["b"]), Step("b", "true", needs=["a"]), Step("c", "true")],
                "a, b go round",
            ),
        ):
            with self.subTest(name), self.assertRaisesRegex(GraphError, said):
                check_graph(steps)

    def test_independent_steps_overlap_and_a_step_waits_for_its_needs(self):
        code, out = self.run_steps(
            [
                Step("first", WAIT_FOR % "second-ran"),
                Step("second", "touch second-ran"),
                Step("after", "test -e second-ran && touch after-ran", needs=["first"]),
            ]
        )
        self.assertEqual(code, 0, out)
        self.assertTrue(os.path.exists(os.path.join(self.folder, "after-ran")))
        self.assertIn("All 3 steps passed", out)

    def test_cores_and_locks_keep_steps_apart(self):
        # Each pair passes only one after the other: the second step wants the first one's mark,
        # which it leaves as it ends. Each case has a mark of its own.
        apart = "sleep 0.3; touch {0}.done"
        alone = "test -e {0}.done"
        for name, first, second, capacity in (
            (
                "cores",
                Step("a", apart.format("cores"), cores=2),
                Step("b", alone.format("cores")),
                2,
            ),
            (
                "a lock",
                Step("a", apart.format("lock"), locks=["display"]),
                Step("b", alone.format("lock"), locks=["display"]),
                4,
            ),
        ):
            with self.subTest(name):
                code, out = self.run_steps([first, second], capacity)
                self.assertEqual(code, 0, out)

    def test_a_failure_stops_what_needs_it_and_says_how_to_run_it_alone(self):
        code, out = self.run_steps(
            [
                Step("broken", "echo the reason; exit 3"),
                Step("sibling", "sleep 0.3"),
                Step("later", "touch later-ran", needs=["broken"]),
                Step("after-sibling", "touch later-ran", needs=["sibling"]),
            ]
        )
        self.assertEqual(code, 1)
        self.assertIn("FAILED  broken", out)
        self.assertIn("exit code 3", out)
        self.assertIn("the reason", out)
        self.assertIn("&& echo the reason; exit 3)", out)
        self.assertIn("not run: later, after-sibling", out)
        self.assertFalse(os.path.exists(os.path.join(self.folder, "later-ran")))


if __name__ == "__main__":
    unittest.main(verbosity=2)
