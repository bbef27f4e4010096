"""The project's scripts and tools; tools.harness is what they share."""
