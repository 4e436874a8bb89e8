/*
 * Supplies the two constant pieces of the rule-change grammar that the command line needs: the
 * first words that mark a rule change, and the usage text for their forms. The dispatcher in
 * Commands.cpp looks the first argument up in the set and, on a match, sends the daemon "change"
 * followed by the words as typed; no rule is parsed or validated here. The set and the text are
 * separate literals, so a new verb has to be entered in both.
 */
#include "Borrowed.h"

namespace quindle::cli {

// Lookup is exact, case included: `quindle delay 72h` finds "delay" and goes out as change, delay,
// 72h, while "Delay" is not found and ends as an unknown command.
const std::set<std::string>& changeCommands() {
    // The dispatcher tests its own words, such as "admin" and "log", before this set, so a verb
    // spelled like one of those would not get here. The static is built once, on the first call,
    // which keeps the returned reference valid for later callers.
    static const std::set<std::string> verbs{
        "set",     "always", "total",     "admin-rule", "delay", "heartbeat", "desktop", "breaks",
        "dns",     "safesearch", "blocklist", "allow",  "earned", "sharing",   "shortcut",
    };
    return verbs;
}

const std::string& changeHelp() {
    // The raw string is printed as it stands, so its line breaks and column spacing are the layout
    // the user sees. It ends without a line feed, which the printing code has to add. The last
    // line's pending, cancel and approve are absent from the set above because the dispatcher
    // relays them without "change" in front.
    static const std::string text = R"HELP(Rule changes. Tightening applies at once; loosening waits out the delay.

  quindle set add <name> [site...]          new set (its sites become blocked); empty is fine
  quindle set remove <name>
  quindle set <name> sites add <site...>
  quindle set <name> sites remove <site...>
  quindle set <name> apps add <bundle id...>  apps closed with the set (com.example.app)
  quindle set <name> apps remove <bundle id...>
  quindle set <name> categories add <social|news|streaming|shopping|dating|games|gambling|sports|forums>
  quindle set <name> categories remove <category...>
  quindle set <name> access <12m>           length of one access
  quindle set <name> per-day <5>
  quindle set <name> cooldown <15m>         shuts every set after an access
  quindle set <name> pause <5m>             wait between asking and opening
  quindle set <name> week mon=09:00-12:00,14:00-17:00 sat=10:00-11:00   different hours by day; a day not named is closed
  quindle set <name> budget <3h> week|day   minutes to spend, in place of the count per day; budget off
  quindle set <name> earned on|off          the set opens on earned time (quindle earned ...) instead of its count or budget
  quindle set <name> level gentle|patient|closed   the four numbers above as one dial
  quindle set <name> reason <20>            a reason of at least 20 characters to open it (none: optional)
  quindle set <name> hours <09:00-12:00> [14:00-17:00 ...]
  quindle set <name> days <mon-fri | weekend | mon wed fri | all>
  quindle always add <site...>              blocked at all times
  quindle always remove <site...>
  quindle always apps add <bundle id...>    apps closed at all times
  quindle always apps remove <bundle id...>
  quindle always categories add <id...>      site categories closed at all times
  quindle always categories remove <id...>
  quindle total <45m | off>                 cap across all sets per day
  quindle admin-rule window <30m> | pause <10m> | per-day <4> | hours ... | days ...
  quindle admin-rule lockout <7d> | reason-min <10>
  quindle delay <72h>                       how long loosening waits
  quindle heartbeat <https://...> | off
  quindle desktop add <user...>             other accounts allowed to log in
  quindle desktop remove <user...>
  quindle earned period day | week <mon> | month <1>   when the earned pool resets
  quindle earned cap <2h>                   the most that can be earned in a period
  quindle earned rate <5m> <1m>             that much focus earns that much
  quindle earned session <25m> <2h>         a session counts from the first, up to the second
  quindle earned gap <5m> | sessions <8>    between sessions, and how many a day count
  quindle earned days ... | hours ... | week ...   when sessions count
  quindle sharing focus-apps on | off      the Zorivode's letter names the apps a focus session was spent in
  quindle shortcut focus-start <name> | off   a Shortcut the menu bar app runs when a focus session starts
  quindle shortcut focus-end <name> | off     and when it ends
  quindle breaks on | off
  quindle breaks every <120m> need <15m>    away this long in every window
  quindle breaks grace <3m> <2m> <1m> | off  finishing-up time when you come straight back after a lock
  quindle breaks warn <5m> | idle <3m>      notice before a lock; idle that counts as away
  quindle dns on | off                      local DNS proxy: subdomains, safe search, block list
  quindle safesearch on | off               Google, Bing, YouTube, DuckDuckGo locked to safe
  quindle blocklist on | off | url <https://...>   maintained adult site list
  quindle allow add <site...>               let a site through the block list (waits)
  quindle allow remove <site...>
  quindle pending | cancel <id> | sudo quindle approve <id>)HELP";
    return text;
}

}  // namespace quindle::cli
