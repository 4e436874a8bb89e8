// The tests' stand-in web service (support/StandInService.h) as a program, with a canned happy
// path for a person walking `quindle setup` by hand (scripts/try setup):
//
//   quindle-standin-service <file>    serves on loopback, writes its address to <file>, and runs
//                                     until SIGINT or SIGTERM
//
//   registration        any Member address; the install is "try-install"
//   the code            123456 is taken; any other code is refused
//   a person named      invited; the invitation is accepted at the next look at the install
//   the service named   it holds the keys at once, with the contact if one was given
//   secrets, summary    taken; an offered secret counts as confirmed at the next look
//
// Every request is printed on standard error as it comes, its method and path.
#include <csignal>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <set>
#include <string>

#include <pthread.h>

#include "StandInService.h"
#include "base/Json.h"
#include "rules/GuardianLink.h"

namespace {

using quindle::Json;
using quindle::test::StandInService;
using Answer = StandInService::Answer;
using Request = StandInService::Request;

/// What the service knows about the one install.
struct Install {
    std::mutex lock;
    std::string memberEmail;
    std::string memberStatus;
    std::string guardianEmail;
    std::string guardianStatus;
    std::string contact;
    bool escrow = false;
    std::set<std::string> offered;
    std::set<std::string> confirmed;
};

Json body(const Request& r) {
    Json j = Json::parse(r.body, nullptr, false);
    return j.is_object() ? j : Json::object();
}

std::string text(const Json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

Answer ok(const Json& reply = Json::object()) { return Answer{200, reply.dump()}; }

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: quindle-standin-service <file for the address>\n");
        return 64;
    }
    // The signals that end it are waited for, never delivered to a thread of the stand-in.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGINT);
    sigaddset(&ending, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);

    Install install;
    StandInService service;
    auto note = [](const Request& r) { std::fprintf(stderr, "service: %s %s\n", r.method.c_str(), r.path.c_str()); };

    service.answerBy("POST", "/v1/installs", [&](const Request& r) {
        note(r);
        std::lock_guard<std::mutex> hold(install.lock);
        install.memberEmail = text(body(r), "memberEmail");
        install.memberStatus = "unverified";
        return ok({{"installId", "try-install"}, {"installKey", "try-key"}, {"memberStatus", "unverified"}});
    });
    service.answerBy("POST", "/v1/installs/member", [&](const Request& r) {
        note(r);
        std::lock_guard<std::mutex> hold(install.lock);
        install.memberEmail = text(body(r), "memberEmail");
        install.memberStatus = "unverified";
        return ok();
    });
    service.answerBy("POST", "/v1/installs/code", [&](const Request& r) {
        note(r);
        std::fprintf(stderr, "service: the code is 123456\n");
        return ok();
    });
    service.answerBy("POST", "/v1/installs/verify", [&](const Request& r) {
        note(r);
        std::lock_guard<std::mutex> hold(install.lock);
        if (text(body(r), "code") != "123456") return Answer{400, R"({"error":"That is not the code that was sent"})"};
        install.memberStatus = "verified";
        return ok({{"guardianStatus", install.guardianStatus}});
    });
    service.answerBy("POST", "/v1/installs/guardian", [&](const Request& r) {
        note(r);
        const Json asked = body(r);
        std::lock_guard<std::mutex> hold(install.lock);
        if (asked.value("escrow", false)) {
            install.escrow = true;
            install.contact = text(asked, "contact");
            install.guardianEmail = std::string(quindle::escrowGuardianEmail);
            install.guardianStatus = "accepted";
            Json escrow{{"contact", install.contact}, {"contactStatus", install.contact.empty() ? "none" : "named"}};
            return ok({{"guardianStatus", "accepted"}, {"escrow", escrow}});
        }
        install.escrow = false;
        install.guardianEmail = text(asked, "guardianEmail");
        install.guardianStatus = "invited";
        return ok({{"guardianStatus", "invited"}});
    });
    service.answerBy("GET", "/v1/installs/me", [&](const Request& r) {
        note(r);
        std::lock_guard<std::mutex> hold(install.lock);
        // The invited Zorivode has accepted, and an offered secret is written down, by the next look.
        if (install.guardianStatus == "invited") install.guardianStatus = "accepted";
        install.confirmed.insert(install.offered.begin(), install.offered.end());
        Json reply{{"memberEmail", install.memberEmail},
                   {"memberStatus", install.memberStatus},
                   {"guardianEmail", install.guardianEmail},
                   {"guardianStatus", install.guardianStatus},
                   {"confirmed", Json::object()}};
        // The kinds written down, as the service names them: keys whose value is true.
        for (const auto& kind : install.confirmed) reply["confirmed"][kind] = true;
        if (install.escrow) reply["escrow"] = {{"contact", install.contact}, {"contactStatus", install.contact.empty() ? "none" : "named"}};
        return ok(reply);
    });
    service.answerBy("POST", "/v1/secrets", [&](const Request& r) {
        note(r);
        std::lock_guard<std::mutex> hold(install.lock);
        install.offered.insert(text(body(r), "kind"));
        return ok();
    });
    service.answerBy("DELETE", "/v1/secrets", [&](const Request& r) {
        note(r);
        std::lock_guard<std::mutex> hold(install.lock);
        install.offered.erase(text(body(r), "kind"));
        return ok();
    });
    for (const char* path : {"/v1/secrets/confirmed", "/v1/summary", "/v1/rules", "/v1/heartbeat"})
        service.answerBy("POST", path, [&](const Request& r) {
            note(r);
            return ok();
        });

    {
        std::ofstream out(argv[1]);
        out << service.baseURL() << "\n";
        if (!out) return 1;
    }
    int signal = 0;
    sigwait(&ending, &signal);
    return 0;
}
