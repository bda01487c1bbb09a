# The accessibility bus and its registry, started on the current session bus as a desktop session
# starts them, for the tests that read the program's window as a screen reader does. Sourced
# after something that defines fail. start_accessibility_services WORK writes their logs into
# WORK and adds their processes to accessibilityServices, which the caller's clean-up ends.

accessibilityServices=""

# has_owner BUS NAME: whether NAME is taken on that bus (dbus-send's --session or --bus=ADDRESS).
has_owner() {
    dbus-send "$1" --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner "string:$2" 2>/dev/null | grep -q true
}

start_accessibility_services() {
    local work=$1 address
    /usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/at-spi-bus.log" 2>&1 &
    accessibilityServices+=" $!"
    for _ in $(seq 300); do
        has_owner --session org.a11y.Bus && break
        sleep 0.1
    done
    address=$(dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress) ||
        fail "the accessibility bus did not start: $(cat "$work/at-spi-bus.log")"
    address=$(echo $address)

    AT_SPI_BUS_ADDRESS=$address /usr/libexec/at-spi2-registryd >"$work/registry.log" 2>&1 &
    accessibilityServices+=" $!"
    for _ in $(seq 300); do
        has_owner --bus="$address" org.a11y.atspi.Registry && break
        sleep 0.1
    done
    has_owner --bus="$address" org.a11y.atspi.Registry ||
        fail "the accessibility registry did not start: $(cat "$work/registry.log")"
}
