"""The end-to-end suite: both builds played in a private Xvfb (tests/e2e/run runs it)."""
