// The DNS proxy's supervision: starting and stopping it with the rules, keeping its upstreams and
// per-domain routes in line with the network, pointing the network services at it and giving
// them back their own servers, and standing aside while no upstream answers, so that the Mac
// stays online. Every step runs on the server queue; the proxy's hooks run on its own threads
// and read only the published `DNSFilter` and the blocked-answer counter.

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "Daemon.h"
#include "Server.h"
#include "base/Text.h"

namespace quindle {

namespace {

constexpr std::string_view scutil = "/usr/sbin/scutil";
constexpr std::string_view route = "/sbin/route";
constexpr std::string_view ipconfig = "/usr/sbin/ipconfig";
constexpr std::string_view networksetup = "/usr/sbin/networksetup";

/// The output of a tool run without input; only the text counts, never the exit status (a tool
/// that failed or timed out gives what it printed, usually nothing).
std::string output(std::vector<std::string> args, double timeLimit) {
    return RealSystem::run(args, std::nullopt, timeLimit).out;
}

std::string scutilDNS() { return output({std::string(scutil), "--dns"}, Server::scutilTimeLimit); }

}  // namespace

uint16_t Server::dnsPort() {
    static const uint16_t port = dnsupstreams::portFrom(std::getenv("QUINDLE_DNS_PORT"));
    return port;
}

std::vector<std::string> Server::systemResolvers() { return dnsupstreams::systemResolvers(scutilDNS()); }

dnsupstreams::Routes Server::splitResolvers() { return dnsupstreams::splitResolvers(scutilDNS()); }

std::vector<std::string> Server::dhcpResolvers() {
    auto interface = dnsupstreams::defaultInterface(
        output({std::string(route), "-n", "get", "default"}, routeTimeLimit));
    if (interface.empty()) return {};
    return dnsupstreams::dhcpServers(output({std::string(ipconfig), "getpacket", interface}, routeTimeLimit));
}

std::vector<std::string> Server::networkServices() {
    return dnsupstreams::networkServices(
        output({std::string(networksetup), "-listallnetworkservices"}, networksetupTimeLimit));
}

std::vector<std::string> Server::currentUpstreams() {
    std::vector<std::string> all;
    if (!options_.simulated) {
        auto dhcp = dhcpResolvers();
        // A moment without a DHCP answer keeps the servers it gave last.
        if (!dhcp.empty()) lastDHCP = std::move(dhcp);
        all.insert(all.end(), lastDHCP.begin(), lastDHCP.end());
        auto system = systemResolvers();
        all.insert(all.end(), system.begin(), system.end());
    }
    for (const auto& [service, servers] : engine.dnsSaved())
        for (const auto& server : servers)
            if (dnsupstreams::usable(server)) all.push_back(server);
    for (const auto& server : engine.dnsUpstreams())
        if (dnsupstreams::usable(server)) all.push_back(server);
    all.insert(all.end(), options_.lastResort.begin(), options_.lastResort.end());

    std::vector<std::string> once;
    for (auto& server : all)
        if (std::find(once.begin(), once.end(), server) == once.end()) once.push_back(std::move(server));
    return once;
}

void Server::publishDNSFilter() {
    const auto& settings = engine.settings();
    DNSFilter::Parts parts;
    parts.closedCategories = engine.closedCategories();
    parts.allowed = settings.allowed;
    parts.safeSearch = settings.safeSearch;
    parts.useBlocklist = settings.blocklist;
    parts.blocklist = blocklist;
    for (const auto& [id, list] : categoryLists) parts.categoryLists.emplace(id, list);
    // Made again only when something in it changed: nearly every request and step leaves it.
    // The closed names, thousands of them, are shared with the engine, not copied, and compared
    // only when the engine made them again.
    parts.closedNames = engine.closedNames();
    auto published = dnsFilter.load();
    if (published && parts == filterRest) return;
    filterRest = parts;
    if (published && published->parts() == parts) return;
    dnsFilter.store(std::make_shared<const DNSFilter>(std::move(parts)));
}

void Server::restoreDNS() {
    if (options_.simulated) return;
    auto& saved = engine.dnsSaved();
    for (const auto& [service, servers] : saved) {
        std::vector<std::string> args{std::string(networksetup), "-setdnsservers", service};
        for (auto& server : dnsupstreams::toRestore(servers)) args.push_back(std::move(server));
        output(std::move(args), networksetupTimeLimit);
    }
    saved.clear();
}

void Server::syncDNS() {
    auto log = [&](const std::string& line) { system.log(Daemon::stamp() + "  " + line); };
    // Services still pointed at a proxy that does not run (a daemon that died, a proxy that
    // cannot start, the proxy turned off meanwhile) would leave the Mac without DNS.
    auto restoreLeftovers = [&] {
        if (!options_.simulated && !engine.dnsSaved().empty()) restoreDNS();
    };
    publishDNSFilter();
    if (!engine.settings().dnsProxy) {
        if (!dns) {
            restoreLeftovers();
            return;
        }
        dns->stop();
        dns.reset();
        restoreDNS();
        log("dns proxy off; system resolvers restored");
        return;
    }

    if (!dns) {
        if (now() < dnsRetryAt) {
            restoreLeftovers();
            return;
        }
        // A simulated run touches no network tool.
        if (engine.dnsUpstreams().empty() && !options_.simulated) engine.dnsUpstreams() = systemResolvers();
        auto upstreams = currentUpstreams();
        const uint16_t port = options_.proxyPort.value_or(dnsPort());
        // The proxy keeps the server's clock without owning it; the server outlives the proxy.
        std::shared_ptr<const Clock> clock(std::shared_ptr<const Clock>(), clock_);
        auto proxy = std::make_unique<DNSProxy>(
            port, upstreams,
            [this](const std::string& name) {
                auto filter = dnsFilter.load();
                return filter && filter->blocks(name);
            },
            std::move(clock));
        proxy->setRewrite([this](const std::string& name) -> std::optional<std::string> {
            auto filter = dnsFilter.load();
            return filter ? filter->rewrite(name) : std::nullopt;
        });
        proxy->setLog([this](const std::string& message) {
            if (text::startsWith(message, "blocked ")) noteBlocked();
        });
        // The reserved TCP places are kept for the same users as the control socket's.
        proxy->setPrivileged([this](uint32_t uid) { return privileged(uid); });
        try {
            proxy->start();
        } catch (const std::exception& e) {
            dnsRetryAt = now() + dnsRetryAfter;
            log("dns proxy could not start: " + std::string(e.what()) + "; trying again in a minute");
            restoreLeftovers();
            return;
        }
        dns = std::move(proxy);
        log("dns proxy on 127.0.0.1:" + std::to_string(port) + ", upstream " +
            (upstreams.empty() ? std::string("none") : text::join(upstreams, " ")));
    }

    // The upkeep.
    if (options_.simulated) return;
    if (now() - lastDNSSync < dnsUpkeepEvery) return;
    lastDNSSync = now();

    auto upstreams = currentUpstreams();
    if (upstreams != dns->upstreams()) {
        dns->setUpstreams(upstreams);
        log("dns upstream now " + text::join(upstreams, " "));
    }
    auto routes = splitResolvers();
    if (routes != dns->split()) {
        log("dns routes by domain: " + dnsupstreams::routesText(routes));
        dns->setSplit(std::move(routes));
    }

    if (dnsStandingAside) {
        auto probe = DNSProxy::forward(DNSProxy::query(probeName, DNSProxy::typeA, probeID), upstreams);
        if (!probe) return;
        dnsStandingAside = false;
        dns->noteSuccess();
        log("dns upstreams answer again; proxy resumed");
    } else if (dns->unreachable(dnsSilenceLimit)) {
        // The proxy keeps running for whoever still asks it; the services get their own back.
        dnsStandingAside = true;
        restoreDNS();
        log("no dns upstream has answered for 45 s; standing aside so the Mac stays online");
        return;
    }

    auto& saved = engine.dnsSaved();
    for (const auto& service : networkServices()) {
        auto reading = dnsupstreams::reading(
            output({std::string(networksetup), "-getdnsservers", service}, networksetupTimeLimit));
        if (reading == dnsupstreams::proxyAddress) continue;
        // No reading at all: the tool failed, and what the service had is not known. It is
        // neither saved nor pointed, and is read again at the next upkeep.
        auto toSave = dnsupstreams::toSave(reading);
        if (!toSave) continue;
        if (!saved.count(service)) saved.emplace(service, std::move(*toSave));
        output({std::string(networksetup), "-setdnsservers", service, std::string(dnsupstreams::proxyAddress)},
               networksetupTimeLimit);
        log(service + " now resolves through the proxy");
    }
}

}  // namespace quindle
