// The certificate of an https peer is checked: against a loopback https stand-in whose
// certificate nobody signed, every call of the service client and every list download fails
// before a request is sent.

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "ListDownload.h"
#include "Patience.h"
#include "Sandbox.h"
#include "link/CodesCommand.h"
#include "link/GuardianClient.h"
#include "link/GuardianClientHeartbeat.h"
#include "link/GuardianClientMembership.h"

namespace quindle::test {
namespace {

/// An https service on loopback with a self-signed certificate made for this run, counting the
/// requests that reach it.
class SelfSignedService {
public:
    explicit SelfSignedService(const Sandbox& box)
        : cert_((box / "cert.pem").string()), key_((box / "key.pem").string()) {
        // The address is also given as a subjectAltName, because the trusting client below checks
        // the certificate against the IP it connects to. -nodes leaves the key without a
        // passphrase, so the server can load it unattended.
        const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1"
                                 " -addext subjectAltName=IP:127.0.0.1 -keyout '" +
                                 key_ + "' -out '" + cert_ + "' >/dev/null 2>&1";
        // If openssl is missing or fails, no server is built: made() is false, the test stops at
        // its first assertion, and the destructor has nothing to join.
        made_ = std::system(make.c_str()) == 0 && std::filesystem::exists(cert_);
        if (!made_) return;
        server_ = std::make_unique<httplib::SSLServer>(cert_.c_str(), key_.c_str());
        // Answers 200 with JSON, so a call that did get through would not fail merely because the
        // service refused it.
        auto count = [this](const httplib::Request&, httplib::Response& response) {
            ++requests_;
            response.set_content(R"({"guardianStatus":"accepted"})", "application/json");
        };
        // The pattern matches any path, so a request by one of these four methods is counted
        // wherever it is aimed.
        server_->Get(".*", count);
        server_->Post(".*", count);
        server_->Put(".*", count);
        server_->Delete(".*", count);
        // Bound before the thread starts, so the port is known as soon as the constructor returns.
        port_ = server_->bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        // Waits for the loop to run, so that the first client finds a server and the destructor's
        // stop meets one that is already listening.
        EXPECT_TRUE(within([this] { return server_->is_running(); }));
    }
    // The stop makes the listening call return, and only then can the thread be joined; destroying
    // it unjoined would end the program.
    ~SelfSignedService() {
        if (!server_) return;
        server_->stop();
        thread_.join();
    }
    bool made() const { return made_ && server_ && server_->is_valid(); }
    std::string baseURL() const { return "https://127.0.0.1:" + std::to_string(port_); }
    int port() const { return port_; }
    const std::string& certificate() const { return cert_; }
    int requests() const { return requests_; }

private:
    std::string cert_, key_;
    bool made_ = false;
    std::unique_ptr<httplib::SSLServer> server_;
    int port_ = 0;
    std::thread thread_;
    // Atomic because the handlers count on the server's threads while the test reads from its own.
    std::atomic<int> requests_{0};
};

TEST(TLS, AnUnsignedCertificateFailsEveryCallBeforeAnyRequest) {
    // Declared before the service, so the certificate files are still there for as long as the
    // server lives.
    Sandbox box;
    SelfSignedService service(box);
    ASSERT_TRUE(service.made()) << "openssl could not make a certificate";

    // The stand-in answers a client that trusts its certificate: what it does not see below was
    // never sent.
    {
        httplib::SSLClient trusting("127.0.0.1", service.port());
        trusting.set_ca_cert_path(service.certificate().c_str());
        trusting.enable_server_certificate_verification(true);
        auto answer = trusting.Get("/v1/installs/me");
        ASSERT_TRUE(answer) << "the stand-in itself";
        EXPECT_EQ(answer->status, 200);
        // The baseline for the last check: one request, from the client that trusts the
        // certificate.
        ASSERT_EQ(service.requests(), 1);
    }

    // Filled in completely, accepted and verified, so that a call below has no missing
    // registration or status to fail on before it connects.
    GuardianLink link;
    link.baseURL = service.baseURL();
    link.installID = "mac-1";
    link.installKey = "key-1";
    link.status = "accepted";
    link.memberStatus = "verified";
    const std::vector<std::pair<std::string, std::function<void()>>> calls = {
        {"request", [&] { GuardianClient::request(link, "GET", "/v1/installs/me", std::nullopt, 10); }},
        {"me", [&] { GuardianClient::me(link); }},
        {"ping", [&] { GuardianClient::ping(link); }},
        {"withdraw", [&] { GuardianClient::withdraw(link, "password"); }},
        {"post", [&] { GuardianClient::post(link, "/v1/apps", "[]"); }},
        {"uploadRules", [&] { GuardianClient::uploadRules(link, "{}"); }},
        {"mdmProfile", [&] { GuardianClient::mdmProfile(link); }},
        {"registerMember", [&] { GuardianClient::registerMember(link.baseURL, "m@example.com", "M", "Mac"); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        EXPECT_THROW(call(), GuardianClient::Failure);
    }
    // These three report the failure in what they return instead of throwing: an unreachable
    // answer, a reply that is not ok, and an empty download.
    EXPECT_EQ(GuardianClient::askOpen(link, Json::object()).kind, GuardianClient::AccountAnswer::Kind::unreachable);
    EXPECT_FALSE(CodesCommand::run(link, {"list"}).ok);
    EXPECT_FALSE(listdownload::fetch(service.baseURL() + "/adult.txt"));
    // Still the one request of the trusting client: the calls above failed without a request
    // reaching the handlers.
    EXPECT_EQ(service.requests(), 1);
}

}  // namespace
}  // namespace quindle::test
