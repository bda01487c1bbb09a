"""Prints the benchmark figures beside their targets.

Usage: print-table.py <benchmark JSON output> <measure-windows.sh output>
"""

import json
import statistics
import sys


def median_runs(path):
    """Benchmark name -> its median aggregate."""
    with open(path) as f:
        data = json.load(f)

    medians = {}
    for run in data["benchmarks"]:
        if run.get("aggregate_name") == "median":
            medians[run["run_name"]] = run

    return medians


def window_medians(path):
    """Window name -> medians of (CPU s per s, peak KiB, X server CPU s per s) over the rounds."""
    rounds = {}
    with open(path) as f:
        for line in f:
            _, name, cpu, peak, xserver = line.split()
            rounds.setdefault(name, []).append((float(cpu), int(peak), float(xserver)))

    return {name: tuple(statistics.median(v[i] for v in values) for i in range(3))
            for name, values in rounds.items()}


def main():
    runs = median_runs(sys.argv[1])
    windows = window_medians(sys.argv[2])

    def us(name):
        run = runs[name]
        scale = {"ns": 0.001, "us": 1.0, "ms": 1000.0, "s": 1000000.0}[run["time_unit"]]
        return run["real_time"] * scale

    rows = []

    def row(what, figure, target="", met=None):
        verdict = "" if met is None else ("met" if met else "MISSED")
        rows.append((what, figure, target, verdict))

    row("hexToBytes, read reply (1173 bytes)", "%.1f us" % us("hexToBytes/read_reply_1173_bytes"))
    row("decodeSettingData, expected reply 0", "%.1f us" % us("decodeSettingData/expected_reply_0"))
    match = us("settingsMatch/matching_pair")
    row("settingsMatch, matching pair", "%.0f us" % match, "< 200 us", match < 200)
    row("receiveMidi, 1173 bytes in 64-byte pieces",
        "%.2f us" % us("receiveMidi/reply_1173_bytes_in_64_byte_pieces"))
    # A frame of each view against the least a frame can cost: the bare window's content, which
    # fills the window with one colour, painted at the same display scale and measured beside it.
    for percent in (100, 125, 150, 200):
        scale = "%g" % (percent / 100)
        bare_fill = us("paint/bare_fill_frame_560x502/scale_percent:%d" % percent)
        row("frame at scale %s: bare fill" % scale, "%.3f ms" % (bare_fill / 1000))

        for what, name in (("notice view", "notice_view"), ("status view, busy, pulsing", "status_view_busy_pulsing")):
            frame = us("paint/%s_frame_560x502/scale_percent:%d" % (name, percent))
            row("frame at scale %s: %s" % (scale, what),
                "%.3f ms = %.2f x bare fill at %s" % (frame / 1000, frame / bare_fill, scale),
                "<= 1.0 x bare fill", frame / bare_fill <= 1.0)

    for delay in (0, 2):
        run = runs["runSetup/answer_delay_ms/%d/manual_time" % delay]
        ratio = run["x_floor"]
        row("whole setup, answers after %d ms" % delay,
            "%.0f ms = %.3f x %.0f ms" % (us(run["run_name"]) / 1000, ratio, run["floor_ms"]),
            "< 1.05 x floor", ratio < 1.05)

    scan = runs["findFootswitch/silent_outputs/3/iterations:3/manual_time"]
    row("scan finding nothing, 3 silent outputs",
        "%.0f ms = %.3f x %.0f ms" % (us(scan["run_name"]) / 1000, scan["x_floor"], scan["floor_ms"]),
        "< 1.05 x floor", scan["x_floor"] < 1.05)

    bare_cpu, bare_peak, _ = windows["bare_window"]
    row("bare window, CPU / peak memory", "%.4f s/s / %.1f MiB" % (bare_cpu, bare_peak / 1024))

    for view in ("notice", "status"):
        cpu, peak, xserver = windows["program_" + view]
        row("program, %s view: CPU (scale 1)" % view, "%.4f s/s = %.2f x bare" % (cpu, cpu / bare_cpu),
            "<= 1.2 x bare", cpu / bare_cpu <= 1.2)
        extra_mib = (peak - bare_peak) / 1024
        row("program, %s view: peak memory" % view, "%.1f MiB = bare + %.1f MiB" % (peak / 1024, extra_mib),
            "<= bare + 4 MiB", extra_mib <= 4)

    widths = [max(len(r[i]) for r in rows + [("What", "Figure (median)", "Target", "")]) for i in range(4)]
    line = "| " + " | ".join("%-" + str(w) + "s" for w in widths) + " |"
    print(line % ("What", "Figure (median)", "Target", ""))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows:
        print(line % r)


if __name__ == "__main__":
    main()
