#!/bin/sh
# Runs a test program on a virtual display of its own. xvfb-run -a takes the first free display
# number from the one given; starting the search at a number taken from the process id keeps tests
# started at the same moment from racing for the same display.
exec xvfb-run -a -n $(( $$ % 400 + 100 )) -s "-screen 0 1920x1080x24 -nolisten tcp" "$@"
