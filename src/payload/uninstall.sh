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

# The daemon's blocks in the hosts file go too, as the daemon itself takes them out: a block runs
# from a begin marker to the next end marker (markers compared without regard to letter case, whole
# lines only). A begin marker that no end marker follows before the next begin marker goes with
# the old block's own lines after it (its header, and pairs of an IPv4 and an IPv6 line for one
# name) and every other line stays: it may be the person's. End markers outside a block and empty
# lines at the end go too. The file is replaced only when it held a marker, and only once the new
# one is written whole.
hosts="$root/private/etc/hosts"
if [ -f "$hosts" ] && [ ! -L "$hosts" ]; then
    begin="# >>> Quindle >>>"
    end="# <<< Quindle <<<"
    header="# Managed by /Library/quindle. Changes here are undone within seconds."
    # Lines are compared byte for byte; only ASCII letters fold, as the daemon folds them.
    LC_ALL=C
    is_marker() {
        shopt -s nocasematch
        [[ "$1" == "$2" ]]
        local same=$?
        shopt -u nocasematch
        return $same
    }
    lines=()
    while IFS= read -r line || [ -n "$line" ]; do
        lines+=("$line")
    done < "$hosts"
    kept=()
    found=0
    count=${#lines[@]}
    i=0
    while [ "$i" -lt "$count" ]; do
        line=${lines[$i]}
        if is_marker "$line" "$end"; then
            found=1
            i=$((i + 1))
            continue
        fi
        if ! is_marker "$line" "$begin"; then
            kept+=("$line")
            i=$((i + 1))
            continue
        fi
        found=1
        stop=$((i + 1))
        close=-1
        while [ "$stop" -lt "$count" ] && ! is_marker "${lines[$stop]}" "$begin"; do
            if is_marker "${lines[$stop]}" "$end"; then close=$stop; break; fi
            stop=$((stop + 1))
        done
        if [ "$close" -ge 0 ]; then
            i=$((close + 1))
            continue
        fi
        j=$((i + 1))
        while [ "$j" -lt "$stop" ]; do
            line=${lines[$j]}
            next=$((j + 1))
            if [[ "$line" == "$header" ]]; then
                j=$next
                continue
            fi
            if [[ "$line" == "0.0.0.0 "* ]] && [ "$next" -lt "$stop" ] && [[ "${lines[$next]}" == ":: ${line:8}" ]]; then
                j=$((next + 1))
                continue
            fi
            kept+=("$line")
            j=$next
        done
        i=$stop
    done
    while [ "${#kept[@]}" -gt 0 ] && [ -z "${kept[$((${#kept[@]} - 1))]}" ]; do
        unset "kept[$((${#kept[@]} - 1))]"
    done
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
