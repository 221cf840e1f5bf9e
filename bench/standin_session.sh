# Sourced by the upload benchmarks: starts the stand-in service on a free
# port, points the TOLLIMERRA_* variables at it, and makes a throwaway P-256
# key trusted by the stand-in the active key of the keychain session the
# caller runs in (scripts/with-keyring.sh). Expects `work` (a private
# folder) and `tollimerra` (the executable); sets `port`, `ca_file`,
# `control_url`, `control_token` and `standin_pid`, and defines `control`
# (one call of the stand-in's control API) and `stop_standin`.

coproc STANDIN { exec node tests/node/standin/server.mjs --port 0 --cert-dir "$work/certs" --exit-with-stdin; }
standin_pid=$STANDIN_PID
read -r standin_startup <&"${STANDIN[0]}"
standin_field() {
  node -e 'const v = JSON.parse(process.argv[1])[process.argv[2]]; process.stdout.write(String(v));' \
    "$standin_startup" "$1"
}
port=$(standin_field port)
ca_file=$(standin_field caFile)
control_url=$(standin_field controlUrl)
control_token=$(standin_field controlToken)
export TOLLIMERRA_NOTARY_BASE_URL TOLLIMERRA_API_BASE_URL TOLLIMERRA_S3_ENDPOINT_SUFFIX TOLLIMERRA_S3_SCHEME
export TOLLIMERRA_CA_FILE=$ca_file
TOLLIMERRA_NOTARY_BASE_URL=$(standin_field notaryBaseUrl)
TOLLIMERRA_API_BASE_URL=$(standin_field apiBaseUrl)
TOLLIMERRA_S3_ENDPOINT_SUFFIX=$(standin_field s3EndpointSuffix)
TOLLIMERRA_S3_SCHEME=$(standin_field s3Scheme)

stop_standin() {
  if [[ -n ${standin_pid:-} ]]; then kill "$standin_pid" 2>/dev/null || true; fi
}

# control METHOD PATH [JSON]
control() {
  local method=$1 path=$2 body=${3:-}
  if [[ -n $body ]]; then
    curl -sSf --cacert "$ca_file" -X "$method" -H "X-Standin-Control-Token: $control_token" \
      -H 'Content-Type: application/json' --data-binary "$body" "$control_url$path"
  else
    curl -sSf --cacert "$ca_file" -X "$method" -H "X-Standin-Control-Token: $control_token" "$control_url$path"
  fi
}

bench_key_id=BENCHKEY01
bench_issuer_id=57246542-96fe-1a63-e053-0824d011072a
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$work/key.p8" 2>/dev/null
bench_key_json() {
  node -e 'const fs = require("fs"); const [file, keyId, issuerId, member] = process.argv.slice(1);
    process.stdout.write(JSON.stringify({ [member]: fs.readFileSync(file, "utf8"), keyId, issuerId, label: "bench" }));' \
    "$work/key.p8" "$bench_key_id" "$bench_issuer_id" "$1"
}
control POST /keys "$(bench_key_json privateKeyPem)" >/dev/null
bench_key_json p8Content | "$tollimerra" call add_credential - >/dev/null
"$tollimerra" call set_active_credential "{\"keyId\":\"$bench_key_id\"}" >/dev/null
