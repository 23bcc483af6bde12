#!/usr/bin/env bash
# The failure reasons that need file systems of their own, on loop devices: full before the run, filling
# during it, and read-only.
# Skips with 77
exec bash "$(dirname "$0")/failure-reasons.test.sh" volumes
