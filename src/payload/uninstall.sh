#!/bin/bash
# Removes quindle from this Mac: the daemon's jobs, its programs, rules and files, the sudo rules,
# the Chrome host and the launch agent. With --keep-app the application stays in /Applications
# (the set-up worker runs it so, and the person moves the app to the Bin themselves).
# Lines that begin with "Note: " are shown to the person.
set -u

keep_app=0
for arg in "$@"; do
    case "$arg" in
        --keep-app) keep_app=1 ;;
        *) echo "usage: uninstall.sh [--keep-app]" >&2; exit 64 ;;
    esac
done

if [ "$(id -u)" -ne 0 ]; then
    echo "uninstall.sh must run as root." >&2
    exit 1
fi

for label in studio.ostrel.quindle.watch studio.ostrel.quindle; do
    /bin/launchctl bootout "system/$label" 2>/dev/null
done

# The temporary administrator's rights go with the rules that watched them.
/bin/rm -f /private/etc/sudoers.d/quindle /private/etc/sudoers.d/quindle-dev

/bin/rm -f /Library/LaunchDaemons/studio.ostrel.quindle.plist \
           /Library/LaunchDaemons/studio.ostrel.quindle.watch.plist \
           /Library/LaunchAgents/studio.ostrel.quindle.bar.plist \
           /Library/Google/Chrome/NativeMessagingHosts/studio.ostrel.quindle.json \
           /usr/local/bin/quindle

# The daemon's block in the hosts file (its markers, case aside, and what lies between) goes too.
if [ -f /private/etc/hosts ] && /usr/bin/grep -qi '^# >>> Quindle >>>$' /private/etc/hosts; then
    /usr/bin/sed -i '' '/^# >>> [Qq][Uu][Ii][Nn][Dd][Ll][Ee] >>>$/,/^# <<< [Qq][Uu][Ii][Nn][Dd][Ll][Ee] <<<$/d' /private/etc/hosts
fi

/bin/rm -rf /Library/quindle

if [ "$keep_app" -eq 0 ]; then
    /bin/rm -rf /Applications/quindle.app
fi

if /usr/bin/profiles list -all 2>/dev/null | /usr/bin/grep -q studio.ostrel.quindle.chrome; then
    echo "Note: Remove the Chrome profile in System Settings, Privacy & Security, Profiles."
fi
exit 0
