/*
 * Checks that ServiceTime reads the time from an HTTPS response's Date header, and only from a
 * server whose chain is both trusted and pinned. A Chain of root, intermediate and leaf is made
 * once for the suite; TlsServer presents the leaf and intermediate on a loopback port, and the
 * root reaches the client through a file in the sandbox. `service` ties the address, pins and root
 * file together for `fetch`. The server's request count then shows whether a refusal came before
 * any request was sent.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "Sandbox.h"
#include "base/Base64.h"
#include "services/ServiceTime.h"

namespace quindle {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

Key ecKey() { return Key(EVP_EC_gen("P-256"), EVP_PKEY_free); }
// RSA beside the elliptic curve keys, so that both key forms `keyHash` handles appear in one
// chain.
Key rsaKey() { return Key(EVP_RSA_gen(2048), EVP_PKEY_free); }

void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    // Without an issuer the certificate stands as its own, which is what a self-signed root needs.
    X509V3_set_ctx(&ctx, issuer ? issuer : cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    // A failed assertion leaves only this helper; the caller carries on, with the failure
    // recorded.
    ASSERT_NE(ext, nullptr) << value;
    // OpenSSL adds a copy, so the extension made here must still be freed.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

/// A certificate for `key`, signed by the issuer (or by itself when there is none).
Cert makeCert(const char* name, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey, bool ca) {
    // Counts up over the whole program, so no two certificates of one issuer share a serial
    // number.
    static long serial = 1;
    Cert cert(X509_new(), X509_free);
    // The field counts from zero: 2 means version 3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
    // Valid from an hour ago until a day from now, so a small clock difference does no harm.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
    X509_set_pubkey(cert.get(), key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
    X509_set_issuer_name(cert.get(), X509_get_subject_name(issuer ? issuer : cert.get()));
    // "hash" is computed from the certificate's public key, so the key must be set before this.
    // The authority identifier below copies the issuer's subject identifier, so issuers need this
    // extension too.
    addExtension(cert.get(), issuer, NID_subject_key_identifier, "hash");
    if (issuer) addExtension(cert.get(), issuer, NID_authority_key_identifier, "keyid:always");
    if (ca) {
        addExtension(cert.get(), issuer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert.get(), issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(cert.get(), issuer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert.get(), issuer, NID_ext_key_usage, "serverAuth");
        // The address is an IP entry; a client that connects by host name finds nothing here to
        // match.
        addExtension(cert.get(), issuer, NID_subject_alt_name, "IP:127.0.0.1");
    }
    // Signing comes last because the signature covers everything set above. With no issuer key the
    // certificate signs itself.
    X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256());
    return cert;
}

std::string pem(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    // `data` points into the BIO's own buffer, so the text is copied out before the BIO is freed.
    std::string out(data, static_cast<size_t>(n));
    BIO_free(bio);
    return out;
}

/// A chain made for the test: root, intermediate (RSA), server (on 127.0.0.1).
struct Chain {
    // Members are initialised in the order they are declared, and each certificate uses the keys
    // and issuer above it. Reordering them would pass keys or certificates that don't exist yet.
    Key rootKey = ecKey();
    Cert root = makeCert("Test Root", rootKey.get(), nullptr, nullptr, true);
    Key middleKey = rsaKey();
    Cert middle = makeCert("Test Intermediate", middleKey.get(), root.get(), rootKey.get(), true);
    Key leafKey = ecKey();
    Cert leaf = makeCert("127.0.0.1", leafKey.get(), middle.get(), middleKey.get(), false);
};

/// An HTTPS server on loopback that answers every request with one fixed response.
class TlsServer {
public:
    TlsServer(const Chain& chain, std::string response) : response_(std::move(response)) {
        // A client that hangs up mid-write must not end the test program.
        ::signal(SIGPIPE, SIG_IGN);
        ctx_ = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(ctx_, chain.leaf.get());
        SSL_CTX_use_PrivateKey(ctx_, chain.leafKey.get());
        // The root is left out of what the server sends. The client must find it in its own roots
        // file, or the chain doesn't verify.
        SSL_CTX_add1_chain_cert(ctx_, chain.middle.get());
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        // Port 0 lets the kernel choose a free port, and getsockname reads that choice back into
        // `addr`.
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            throw std::runtime_error("test server could not listen");
        }
        port_ = ntohs(addr.sin_port);
        // Started last, once everything `run` reads has been set.
        thread_ = std::thread([this] { run(); });
    }

    ~TlsServer() {
        // Set before the shutdown, which makes the blocked accept4 fail so that the loop looks at
        // the flag again. The descriptor is closed only after the join, so the thread can't meet a
        // reused number.
        stopping_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
        SSL_CTX_free(ctx_);
    }

    std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/healthz"; }
    int requests() const { return requests_; }

private:
    void run() {
        // Connections are served one after another on this single thread.
        while (!stopping_) {
            int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            // Two seconds without data end a read, so a silent client can't hold the thread, or
            // the destructor's join, for good.
            timeval limit{2, 0};
            ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            SSL* ssl = SSL_new(ctx_);
            SSL_set_fd(ssl, c);
            if (SSL_accept(ssl) == 1) {
                std::string request;
                char buf[1024];
                int n;
                // Reads to the blank line that ends the headers. A client that refuses the chain
                // after the handshake closes without sending them and must not be counted.
                while (request.find("\r\n\r\n") == std::string::npos && (n = SSL_read(ssl, buf, sizeof buf)) > 0) {
                    request.append(buf, static_cast<size_t>(n));
                }
                if (request.find("\r\n\r\n") == std::string::npos) {
                    SSL_free(ssl);
                    ::close(c);
                    continue;  // the client gave up after the handshake
                }
                // Counted before the response is written, so a test that has its answer already
                // sees the new count.
                ++requests_;
                SSL_write(ssl, response_.data(), static_cast<int>(response_.size()));
                SSL_shutdown(ssl);
            }
            SSL_free(ssl);
            ::close(c);
        }
    }

    std::string response_;
    SSL_CTX* ctx_ = nullptr;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> requests_{0};
    std::thread thread_;
};

const std::string dated =
    "HTTP/1.1 503 Service Unavailable\r\nDate: Sun, 06 Nov 1994 08:49:37 GMT\r\nContent-Length: 0\r\n"
    "Connection: close\r\n\r\n";
// The same moment as the Date above: 9075 days of 86400 seconds make 784080000, and 08:49:37 adds
// 31777.
constexpr double dateSeconds = 784111777;

class ServiceTimeTest : public ::testing::Test {
protected:
    // Shared by the suite, so the keys, of which the RSA one is slow to generate, are made once.
    static void SetUpTestSuite() { chain_ = new Chain(); }
    static void TearDownTestSuite() { delete chain_; }

    ServiceTime::Service service(const std::string& url, std::set<std::string> pins) const {
        // Writes the test's root as the trusted file on every call; a test that wants another root
        // builds its Service itself.
        return {url, std::move(pins), box_.write("roots.pem", pem(chain_->root.get())).string()};
    }
    // Dereferences the result unchecked, so the certificate must have a key that can be hashed.
    static std::string pin(const Cert& cert) { return *ServiceTime::keyHash(cert.get()); }

    static Chain* chain_;
    test::Sandbox box_;
};

Chain* ServiceTimeTest::chain_ = nullptr;

TEST_F(ServiceTimeTest, ReadsTheDateOverAChainWithAPinnedIntermediateOrRoot) {
    TlsServer server(*chain_, dated);
    // The status code is not looked at: a 503 still tells the time.
    EXPECT_EQ(ServiceTime::fetch(service(server.url(), {"unrelated", pin(chain_->middle)})), dateSeconds);
    // The server never sends the root, so this match has to come from the chain as the client
    // verified it, not from the certificates received.
    EXPECT_EQ(ServiceTime::fetch(service(server.url(), {pin(chain_->root)})), dateSeconds);
}

TEST_F(ServiceTimeTest, RefusesAChainWithoutAPinAfterTheServersOwn) {
    TlsServer server(*chain_, dated);
    Key otherKey = ecKey();
    Cert other = makeCert("Other", otherKey.get(), nullptr, nullptr, true);
    // Three refusals: a pin for a key outside the chain, a pin for the leaf alone, and no pins.
    // The leaf's pin doesn't count, and an empty set does not mean that any chain will do.
    EXPECT_EQ(ServiceTime::fetch(service(server.url(), {pin(other)})), std::nullopt);
    EXPECT_EQ(ServiceTime::fetch(service(server.url(), {pin(chain_->leaf)})), std::nullopt);
    EXPECT_EQ(ServiceTime::fetch(service(server.url(), {})), std::nullopt);
    // The refused connections never got as far as a request.
    EXPECT_EQ(server.requests(), 0);
}

TEST_F(ServiceTimeTest, APinDoesNotStandInForTrust) {
    TlsServer server(*chain_, dated);
    Key otherKey = ecKey();
    Cert otherRoot = makeCert("Other Root", otherKey.get(), nullptr, nullptr, true);
    // The pin matches the intermediate, but the roots file holds a root that did not sign it, so
    // verification fails whatever the pins say.
    ServiceTime::Service s{server.url(), {pin(chain_->middle)}, box_.write("other.pem", pem(otherRoot.get())).string()};
    EXPECT_EQ(ServiceTime::fetch(s), std::nullopt);
    EXPECT_EQ(server.requests(), 0);
}

TEST_F(ServiceTimeTest, TheServersNameMustMatchItsCertificate) {
    TlsServer server(*chain_, dated);
    std::string url = server.url();
    url.replace(url.find("127.0.0.1"), 9, "localhost");  // the certificate names only the address
    EXPECT_EQ(ServiceTime::fetch(service(url, {pin(chain_->middle)})), std::nullopt);
    EXPECT_EQ(server.requests(), 0);
}

TEST_F(ServiceTimeTest, NoDateNoTime) {
    TlsServer server(*chain_, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(ServiceTime::fetch(service(server.url(), {pin(chain_->middle)})), std::nullopt);
    // One request shows that the connection was accepted and answered, and that only the missing
    // header withheld the time.
    EXPECT_EQ(server.requests(), 1);
}

TEST_F(ServiceTimeTest, OnlyHttps) {
    EXPECT_EQ(ServiceTime::fetch(service("http://127.0.0.1:1/healthz", {pin(chain_->middle)})), std::nullopt);
    // Right scheme, but this test starts no server on that port: a failed connection also gives no
    // time rather than an exception.
    EXPECT_EQ(ServiceTime::fetch(service("https://127.0.0.1:1/healthz", {pin(chain_->middle)})), std::nullopt);
}

TEST_F(ServiceTimeTest, KeyHashIsTheDigestOfTheKeysExternalForm) {
    auto digestOf = [](const std::string& bytes) {
        unsigned char d[32];
        unsigned int n = 0;
        EVP_Digest(bytes.data(), bytes.size(), d, &n, EVP_sha256(), nullptr);
        return base64::encode(std::string(reinterpret_cast<char*>(d), n));
    };
    // Elliptic curve: the uncompressed point.
    unsigned char point[100];
    size_t pointSize = 0;
    ASSERT_EQ(EVP_PKEY_get_octet_string_param(chain_->rootKey.get(), OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point,
                                              sizeof point, &pointSize),
              1);
    // One leading byte and two coordinates of 32 bytes on P-256: 1 + 32 + 32.
    EXPECT_EQ(pointSize, 65u);
    EXPECT_EQ(pin(chain_->root), digestOf(std::string(reinterpret_cast<char*>(point), pointSize)));
    // RSA: the PKCS #1 public key.
    unsigned char* der = nullptr;
    // With a null pointer given, OpenSSL allocates the buffer itself, which is why it is freed
    // with OPENSSL_free below.
    int derSize = i2d_PublicKey(chain_->middleKey.get(), &der);
    ASSERT_GT(derSize, 0);
    EXPECT_EQ(pin(chain_->middle), digestOf(std::string(reinterpret_cast<char*>(der), static_cast<size_t>(derSize))));
    OPENSSL_free(der);
    // A SHA-256 digest has 32 bytes, and base64 turns them into eleven groups of four characters.
    EXPECT_EQ(pin(chain_->middle).size(), 44u);
    EXPECT_EQ(ServiceTime::keyHash(nullptr), std::nullopt);
}

TEST(ServiceTimeParse, ReadsHttpDatesOnly) {
    EXPECT_EQ(ServiceTime::parse("Sun, 06 Nov 1994 08:49:37 GMT"), dateSeconds);
    // The epoch is a real time of zero, distinct from the empty result for text that can't be
    // read.
    EXPECT_EQ(ServiceTime::parse("Thu, 01 Jan 1970 00:00:00 GMT"), 0.0);
    // The older RFC 850 and asctime forms are refused, as are a missing zone, trailing text, and a
    // day or hour out of range.
    for (const char* bad : {"", "Sun, 06 Nov 1994 08:49:37", "Sunday, 06-Nov-94 08:49:37 GMT",
                            "Sun Nov  6 08:49:37 1994", "Sun, 06 Nov 1994 08:49:37 GMT trailing",
                            "Sun, 32 Nov 1994 08:49:37 GMT", "Sun, 06 Nov 1994 25:49:37 GMT"}) {
        EXPECT_EQ(ServiceTime::parse(bad), std::nullopt) << bad;
    }
}

}  // namespace
}  // namespace quindle
