#!/usr/bin/env bash
# Stand-in browser for tests: records each address it is asked to open.
printf '%s\n' "$1" >>"${PELORIN_SESSION:-/tmp}/opened.log"
