"""The tests that are Python: the end-to-end suite (tests.e2e), the page's (tests.web) and the
Wine runner's (tests.wine_run_test)."""
