"""The page in the browsers: page_test and the suites that CTest runs in headless Chromium."""
