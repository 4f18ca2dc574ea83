#!/bin/bash
# An example action. The helper runs it as root, with the home folder and the name of
# the user who started the launcher; what it writes to standard error reaches the
# launcher's log.
echo "hello from $(id -un) (uid $(id -u)), acting for ${USER:-nobody} with home ${HOME:-none}" >&2
echo "working folder: $(pwd)" >&2
echo "step 1 of 2: nothing to install" >&2
sleep 0.2
echo "step 2 of 2: done" >&2
exit 0
