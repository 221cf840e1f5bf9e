#!/usr/bin/env python3
"""Reads a code signature's CMS with asn1crypto and prints what it holds as
JSON, for tests to compare with what the signer was asked to make.

Usage: cms_signature.py SIGNATURE_DER CODE_DIRECTORY TOKEN_OUTPUT

The timestamp token found among the unsigned attributes is written to
TOKEN_OUTPUT (DER) so that `openssl ts -verify` can check it."""

import hashlib
import json
import plistlib
import sys

from asn1crypto import cms, core

CDHASH_PLIST = "1.2.840.113635.100.9.1"
CDHASH_DIGESTS = "1.2.840.113635.100.9.2"


class DigestValue(core.Sequence):
    _fields = [("algorithm", core.ObjectIdentifier), ("digest", core.OctetString)]


def common_name(name):
    return name.native.get("common_name", "")


def main():
    signature_path, code_directory_path, token_path = sys.argv[1:4]
    with open(signature_path, "rb") as stream:
        der = stream.read()
    with open(code_directory_path, "rb") as stream:
        code_directory = stream.read()

    content_info = cms.ContentInfo.load(der)
    # A strict re-encoding shows the input was DER, not merely BER.
    facts = {"is_der": content_info.dump(force=True) == der, "content_type": content_info["content_type"].native}
    signed_data = content_info["content"]
    encapsulated = signed_data["encap_content_info"]
    facts["version"] = signed_data["version"].native
    facts["digest_algorithms"] = [algorithm["algorithm"].native for algorithm in signed_data["digest_algorithms"]]
    facts["encapsulated_content_type"] = encapsulated["content_type"].native
    facts["encapsulated_content_present"] = encapsulated["content"].native is not None

    certificates = [choice.chosen for choice in signed_data["certificates"]]
    facts["certificates"] = [common_name(certificate.subject) for certificate in certificates]

    signers = signed_data["signer_infos"]
    facts["signer_count"] = len(signers)
    signer = signers[0]
    identifier = signer["sid"]
    facts["signer_identified_by"] = identifier.name
    issuer_and_serial = identifier.chosen
    facts["signer_certificate"] = [
        common_name(certificate.subject)
        for certificate in certificates
        if certificate.issuer == issuer_and_serial["issuer"]
        and certificate.serial_number == issuer_and_serial["serial_number"].native
    ]
    facts["digest_algorithm"] = signer["digest_algorithm"]["algorithm"].native
    facts["signature_algorithm"] = signer["signature_algorithm"]["algorithm"].native
    facts["signature_sha256"] = hashlib.sha256(signer["signature"].native).hexdigest()
    facts["code_directory_sha256"] = hashlib.sha256(code_directory).hexdigest()

    facts["signed_attributes"] = []
    for attribute in signer["signed_attrs"]:
        kind = attribute["type"].dotted
        facts["signed_attributes"].append(kind)
        values = attribute["values"]
        if kind == "1.2.840.113549.1.9.3":
            facts["content_type_attribute"] = [value.native for value in values]
        elif kind == "1.2.840.113549.1.9.4":
            facts["message_digest"] = [value.native.hex() for value in values]
        elif kind == "1.2.840.113549.1.9.5":
            facts["signing_time"] = [value.native.strftime("%Y-%m-%dT%H:%M:%SZ") for value in values]
        elif kind == CDHASH_PLIST:
            plists = [plistlib.loads(core.OctetString.load(value.dump()).native) for value in values]
            facts["plist_cdhashes"] = [[entry.hex() for entry in plist["cdhashes"]] for plist in plists]
        elif kind == CDHASH_DIGESTS:
            digests = [DigestValue.load(value.dump()) for value in values]
            facts["code_directory_digests"] = [
                {"algorithm": digest["algorithm"].dotted, "digest": digest["digest"].native.hex()} for digest in digests
            ]

    facts["unsigned_attributes"] = []
    for attribute in signer["unsigned_attrs"] if signer["unsigned_attrs"].native is not None else []:
        kind = attribute["type"].dotted
        facts["unsigned_attributes"].append(kind)
        if kind == "1.2.840.113549.1.9.16.2.14":
            with open(token_path, "wb") as stream:
                stream.write(attribute["values"][0].dump())
    print(json.dumps(facts))


if __name__ == "__main__":
    main()
