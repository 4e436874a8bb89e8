#!/bin/bash
# Removes quindle from this Mac: the daemon's jobs, its programs, rules and files, the sudo rules,
# the Chrome host, the launch agent, the hosts file's block and the application.
#
#   --keep-app    the application stays in /Applications (the set-up worker runs it so, and the
#                 person moves the app to the Bin themselves)
#   --after-stop  run by the daemon's leave job, once the daemon has stopped protecting the Mac
#                 (the person is an administrator again); everything goes, the application too
#
# Lines that begin with "Note: " are shown to the person.
#
# Every path, and every tool it runs, lies below $QUINDLE_SIM_ROOT when that is set (a simulated
# Mac); on a Mac it is not, and the paths are the Mac's own. Only the shell's own commands are used
# besides the tools named by path, so the script reads the same on every bash since the Mac's 3.2.
set -u

keep_app=0
for arg in "$@"; do
    case "$arg" in
        --keep-app) keep_app=1 ;;
        --after-stop) ;;
        *) echo "usage: uninstall.sh [--keep-app] [--after-stop]" >&2; exit 64 ;;
    esac
done

root="${QUINDLE_SIM_ROOT:-}"

if [ -z "$root" ] && [ "$EUID" -ne 0 ]; then
    echo "uninstall.sh must run as root." >&2
    exit 1
fi

for label in studio.ostrel.quindle.watch studio.ostrel.quindle; do
    "$root/bin/launchctl" bootout "system/$label" >/dev/null 2>&1
done

remove() {
    "$root/bin/rm" -rf "$root$1"
}

# The temporary administrator's rights go with the rules that watched them.
remove /private/etc/sudoers.d/quindle
remove /private/etc/sudoers.d/quindle-dev

remove /Library/LaunchDaemons/studio.ostrel.quindle.plist
remove /Library/LaunchDaemons/studio.ostrel.quindle.watch.plist
remove /Library/LaunchAgents/studio.ostrel.quindle.bar.plist
remove /Library/Google/Chrome/NativeMessagingHosts/studio.ostrel.quindle.json
remove /usr/local/bin/quindle

# The daemon's block in the hosts file goes too: from a begin marker to the next end marker (their
# letter case aside); a begin marker no end marker follows goes alone. Every other line stays. The
# file is replaced only when it held a block, and only once the new one is written whole.
hosts="$root/private/etc/hosts"
if [ -f "$hosts" ] && [ ! -L "$hosts" ]; then
    begin="# >>> quindle >>>"
    end="# <<< quindle <<<"
    lines=()
    while IFS= read -r line || [ -n "$line" ]; do
        lines+=("$line")
    done < "$hosts"
    kept=()
    found=0
    count=${#lines[@]}
    shopt -s nocasematch
    i=0
    while [ "$i" -lt "$count" ]; do
        if [[ "${lines[$i]}" == "$begin" ]]; then
            found=1
            j=$((i + 1))
            close=-1
            while [ "$j" -lt "$count" ]; do
                if [[ "${lines[$j]}" == "$end" ]]; then close=$j; break; fi
                if [[ "${lines[$j]}" == "$begin" ]]; then break; fi
                j=$((j + 1))
            done
            if [ "$close" -ge 0 ]; then i=$((close + 1)); else i=$((i + 1)); fi
            continue
        fi
        kept+=("${lines[$i]}")
        i=$((i + 1))
    done
    shopt -u nocasematch
    if [ "$found" -eq 1 ]; then
        fresh="$hosts.quindle-uninstall"
        if { if [ "${#kept[@]}" -gt 0 ]; then printf '%s\n' "${kept[@]}"; fi; } > "$fresh"; then
            "$root/bin/mv" "$fresh" "$hosts"
        else
            remove "${fresh#"$root"}"
        fi
    fi
fi

remove /Library/quindle

if [ "$keep_app" -eq 0 ]; then
    remove /Applications/quindle.app
fi

profiles=$("$root/usr/bin/profiles" list -all 2>/dev/null)
case "$profiles" in
    *studio.ostrel.quindle.chrome*)
        echo "Note: Remove the Chrome profile in System Settings, Privacy & Security, Profiles." ;;
esac
exit 0
