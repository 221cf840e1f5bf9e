#pragma once

#include "services/crypto/openssl_owners.hpp"

namespace tollimerra::signing::verification {

using tollimerra::openssl::Certificate;
using tollimerra::openssl::Certificates;
using tollimerra::openssl::ChainContext;
using tollimerra::openssl::ErrorQueueScope;
using tollimerra::openssl::FreeWith;
using tollimerra::openssl::Pkcs7Message;
using tollimerra::openssl::TimestampInfo;
using tollimerra::openssl::TimestampVerification;
using tollimerra::openssl::TrustStore;
using CmsMessage = tollimerra::openssl::ContentInfo;

}  // namespace tollimerra::signing::verification
