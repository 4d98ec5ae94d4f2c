# Sourced by the test scripts: wait for a condition, never for the clock. The limit is meant for a
# machine busy with a build beside the tests; LUMORA_SMOKE_WAIT_SECONDS changes it.
wait_limit=${LUMORA_SMOKE_WAIT_SECONDS:-120}

# wait_for COMMAND...: true as soon as the command succeeds, false when the limit passed first.
wait_for() {
    local deadline=$((SECONDS + wait_limit))
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}
