#pragma once
// The web service's idea of the current time, read from the "Date" header of its health path
// over HTTPS. The connection is trusted only when its chain passes the ordinary evaluation and
// one of the certificates after the server's own carries a pinned public key.
//
// A pin is the standard base64 (44 characters) of the SHA-256 of a certificate's public key in
// its external form: the bytes of the key inside the certificate's subjectPublicKeyInfo (for
// RSA the PKCS #1 RSAPublicKey, for elliptic curves the uncompressed point).

#include <openssl/x509.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace quindle::ServiceTime {

/// The health path on the service, where `Service::url` points.
inline constexpr std::string_view healthPath = "/healthz";
/// Time limit of one fetch, in seconds.
inline constexpr long timeLimit = 10;

/// Where the time is read and what is trusted there. The address and the pins belong to the
/// deployment's service and the authorities that certify it.
struct Service {
    std::string url;                   ///< https address of the health path
    std::set<std::string> pinnedKeys;  ///< pins of the intermediate or root certificates
    std::string trustAnchors;          ///< PEM file of trusted roots; empty: the system's
};

/// The service's current time as seconds since 1970; absent on any failure (not https, no
/// connection, an untrusted or unpinned chain, no "Date" header, an unreadable date). The
/// status code is not looked at. Blocks for at most `timeLimit` seconds; run it off any queue
/// that must stay responsive. Nothing is logged.
std::optional<double> fetch(const Service& service);

/// An HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT") as seconds since 1970, or absent.
std::optional<double> parse(std::string_view date);

/// The pin of a certificate's public key, or absent when the key cannot be had.
std::optional<std::string> keyHash(const X509* certificate);

/// Whether an evaluated chain (the server's certificate first) holds a pinned key after its
/// first certificate. A chain of fewer than two certificates is not pinned.
bool pinned(const STACK_OF(X509) * chain, const std::set<std::string>& pinnedKeys);

}  // namespace quindle::ServiceTime
