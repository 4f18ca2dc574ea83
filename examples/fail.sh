#!/bin/bash
# An example action that fails: the launcher logs the status and exits with 255.
echo "this action fails on purpose" >&2
exit 3
