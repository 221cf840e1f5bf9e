/*
 * Wipes the private key's text when an identity is destroyed, and gives each identity kind its
 * lower-case name.
 */
#include "services/signing/signing_identity.hpp"

#include "core/wipe.hpp"

namespace tollimerra::signing {

SigningIdentity::~SigningIdentity() { wipe(private_key_pem); }

std::string_view kind_name(IdentityKind kind) {
  switch (kind) {
    case IdentityKind::Application:
      return "application";
    case IdentityKind::Installer:
      return "installer";
  }
  return "application";
}

}  // namespace tollimerra::signing
