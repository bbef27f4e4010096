"""The benchmarks' runners: run (the builds beside their floors) and web_run (the page)."""
