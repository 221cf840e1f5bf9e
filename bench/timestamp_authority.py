"""A loopback RFC 3161 timestamp authority that logs how long it answers.

Usage: timestamp_authority.py CHAIN_DIRECTORY WORK_DIRECTORY

Listens on 127.0.0.1 at a port the system picks and writes that port to
WORK_DIRECTORY/port once it accepts connections. Each POST of an
application/timestamp-query is answered by `openssl ts -reply` with the
chain's tsa.pem and tsa.key (the same configuration the tests use), and
one line "START_NS END_NS" is appended to WORK_DIRECTORY/answers.log, on
the monotonic clock, from the moment the request's headers are read to
the moment the reply is written. A bench subtracts that time from the
signer's wall time, so that only the signer's own work is compared.

Requests are answered one at a time: the serial file is shared, and a
client that asks for two timestamps at once then waits only while the
authority is busy, which the log covers.
"""

import http.server
import os
import subprocess
import sys
import time


def configuration(chain, work):
    return f"""[tsa]
default_tsa = honest
[honest]
serial = {work}/serial
crypto_device = builtin
signer_cert = {chain}/tsa.pem
certs = {chain}/tsa.pem
signer_key = {chain}/tsa.key
signer_digest = sha256
default_policy = 1.2.3.4.1
accuracy = secs:1
ordering = yes
tsa_name = yes
ess_cert_id_chain = no
ess_cert_id_alg = sha256
digests = sha256, sha384, sha512
"""


class Authority(http.server.BaseHTTPRequestHandler):
    chain = ""
    work = ""

    def do_POST(self):
        start = time.monotonic_ns()
        length = int(self.headers.get("Content-Length", "0"))
        query = self.rfile.read(length)
        if self.headers.get("Content-Type") != "application/timestamp-query":
            self.answer(415, "text/plain", b"expected application/timestamp-query")
            return
        query_file = os.path.join(self.work, "query.der")
        reply_file = os.path.join(self.work, "reply.der")
        with open(query_file, "wb") as out:
            out.write(query)
        if os.path.exists(reply_file):
            os.remove(reply_file)
        result = subprocess.run(
            ["openssl", "ts", "-reply", "-config", os.path.join(self.work, "tsa.cnf"),
             "-queryfile", query_file, "-inkey", os.path.join(self.chain, "tsa.key"),
             "-signer", os.path.join(self.chain, "tsa.pem"), "-out", reply_file],
            capture_output=True, check=False)
        if result.returncode != 0:
            self.answer(500, "text/plain", b"openssl ts -reply failed: " + result.stderr)
        else:
            with open(reply_file, "rb") as reply:
                self.answer(200, "application/timestamp-reply", reply.read())
        end = time.monotonic_ns()
        with open(os.path.join(self.work, "answers.log"), "a", encoding="ascii") as log:
            log.write(f"{start} {end}\n")

    def answer(self, status, content_type, body):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()

    def log_message(self, format, *args):  # pylint: disable=redefined-builtin
        # The bench prints its own lines; one per request would bury them.
        pass


def main():
    Authority.chain, Authority.work = (os.path.abspath(path) for path in sys.argv[1:3])
    with open(os.path.join(Authority.work, "serial"), "w", encoding="ascii") as serial:
        serial.write("01\n")
    with open(os.path.join(Authority.work, "tsa.cnf"), "w", encoding="ascii") as config:
        config.write(configuration(Authority.chain, Authority.work))
    server = http.server.HTTPServer(("127.0.0.1", 0), Authority)
    # Written whole under another name first, so a reader never sees half a number.
    port_file = os.path.join(Authority.work, "port")
    with open(port_file + ".partial", "w", encoding="ascii") as out:
        out.write(f"{server.server_address[1]}\n")
    os.replace(port_file + ".partial", port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
