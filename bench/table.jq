# Turns the results of the benchmark programs (Google Benchmark's JSON, slurped) into one Markdown table of goals.
# A row whose benchmarks did not run is left out; one whose benchmark failed counts as missed.

# The result of the benchmark of that name, whatever settings follow the name.
def run($name):
    first(.[].benchmarks[]? | select(.name == $name or (.name | startswith($name + "/"))))
    | if .error_occurred then error("\($name): \(.error_message)") else . end;

# Three significant digits.
def show:
    if . == 0 then "0"
    elif fabs >= 100 then round | tostring
    else pow(10; 2 - (fabs | log10 | floor)) as $scale | . * $scale | round / $scale | tostring
    end;

def row($what; cells): try ([$what] + cells) catch [$what, ., "", "", false];

def rows:
    row("Delivery to one subscriber";
        run("DeliverToSubscribers/1") as $ours | run("CallStdFunction") as $peer
        | ["\($ours.cpu_time | show) ns, \($ours.allocs * 1000 | round / 1000) allocations",
           "std::function: \($peer.cpu_time | show) ns", "no allocation", $ours.allocs < 0.001]),

    row("Bit reader, 32-bit fields";
        run("ReadFields<BitstreamReader>/32").bytes_per_second as $ours
        | run("ReadFields<BitByBitReader>/32").bytes_per_second as $peer
        | ["\($ours / 1e6 | show) MB/s", "bit by bit: \($peer / 1e6 | show) MB/s", "whole bytes: 2 x peer or more",
           $ours >= 2 * $peer]),

    row("Bit reader, skipping 1 MB";
        run("SkipBits/8000003").cpu_time as $long | run("SkipBits/11").cpu_time as $short
        | ["\($long | show) ns", "11 bits: \($short | show) ns", "constant: within 2 x peer", $long <= 2 * $short]),

    row("H.264 framing and extraction";
        run("AvcFramingAndExtraction")["bit/s"] as $ours | run("MemcpyOfTheSamePieces")["bit/s"] as $peer
        | ["\($ours / 1e9 | show) Gbit/s", "memcpy: \($peer / 1e9 | show) Gbit/s", "20 Gbit/s", $ours >= 20e9]),

    row("Table engine, a second of 20 Mbit/s";
        run("CollectTables").cpu_time as $ours | run("CollectTablesLibdvbpsi").cpu_time as $peer
        | ["\($ours / 1e3 | show) µs", "libdvbpsi: \($peer / 1e3 | show) µs", "1 x peer", $ours <= $peer]),

    (run("PacketsToAccessUnits/WithTablesOnThePacketThread") as $ours | run("PacketsToAccessUnitsLibavformat") as $peer
     | row("Transport packets to H.264 and AAC units";
           ["\($ours["time/packet"] * 1e9 | show) ns a packet", "libavformat: \($peer["time/packet"] * 1e9 | show) ns",
            "1/3 x peer", $ours["time/packet"] <= $peer["time/packet"] / 3]),
       row("The same, allocations in 1000 packets";
           [($ours["allocs/packet"] * 1000 | show), "libavformat: \($peer["allocs/packet"] * 1000 | show)",
            "only for units and tables: under 50", $ours["allocs/packet"] < 0.05])),

    ((1, 32) as $sockets
     | row("UDP reception of 1 Gbit/s on \($sockets) socket\(if $sockets > 1 then "s" else "" end)";
           run("ReceiveOneGigabit/\($sockets)") as $ours | run("ReceiveOneGigabitByBareRecv/\($sockets)") as $peer
           | ["\($ours["Mbit/s"] | show) Mbit/s, \($ours.lost) lost, \($ours["cpu%"] | round)% of a core",
              "bare recv: \($peer.lost) lost, \($peer["cpu%"] | round)%", "1 Gbit/s, no loss",
              $ours.lost == 0 and $ours["Mbit/s"] >= 990])),

    row("vyr-receive on a file of 500 MB";
        run("ReceiveAFileOf500Megabytes")
        | ["\(.cpu_s | show) s of CPU, \(.peak_MiB | show) MiB", "ffmpeg -c copy: \(.ffmpeg_cpu_s | show) s",
           "1/3 x peer, 32 MiB", .ratio <= 1 / 3 and .peak_MiB < 32]),

    row("vyr-send at 20 Mbit/s, gap error (p99)";
        run("SendEvenlyAt20Megabits")
        | ["\(.p99_us | show) µs", "multicat: \(.multicat_p99_us | show) µs", "0.5 x peer", .ratio <= 0.5]),

    row("SDI formatting and fragmenting, 1080p";
        run("SdiFormatAndFragment").items_per_second | ["\(show) frames/s", "", "120 frames/s", . >= 120]),

    ((8, 10) as $bits | (if $bits == 8 then 1 else 1.5 end) as $goal
     | row("v210 packing of 1080p from \($bits) bits";
           run("PackV210/From\($bits)Bit")
           | ["\(.cpu_time | show) ms", "libavcodec: \(.cpu_time / .cpu_vs_libavcodec | show) ms", "\($goal) x peer",
              .cpu_vs_libavcodec <= $goal])),

    row("H.264 decode chain, 6 s of 1080p";
        run("DecodeAvc")
        | ["\(.cpu_time | show) ms of CPU", "ffmpeg -f null: \(.cpu_time / .cpu_vs_ffmpeg | show) ms", "1.1 x peer",
           .cpu_vs_ffmpeg <= 1.1]),

    row("BISS-1 descrambling";
        run("DescrambleBiss1").bits as $ours | run("BareDvbCsa").bits as $peer
        | ["\($ours / 1e6 | show) Mbit/s", "dvbcsa_decrypt: \($peer / 1e6 | show) Mbit/s", "0.9 x peer",
           $ours >= 0.9 * $peer]),

    row("BISS-2 descrambling"; run("DescrambleBiss2").bits | ["\(. / 1e9 | show) Gbit/s", "", "1 Gbit/s", . >= 1e9]),

    (("Route", "Mmtp") as $protocol
     | row("ATSC 3.0 reception, \($protocol | ascii_upcase)";
           run("Receive/\($protocol)").channels
           | ["\(. * 57 | show) Mbit/s", "a full channel: 57 Mbit/s", "10 channels", . >= 10])),

    row("ATSC 3.0 signalling, 256 groups of 256 services";
        run("UnchangedServiceLists") | ["\(.["us/datagram"] | show) us for each unchanged list, \(.MB | show) MB grown",
                                        "", "under 1 ms", .["us/datagram"] < 1000]),

    (run("ReceiveStreams/64") as $many | run("ReceiveStreams/1") as $one
     | row("64 streams of 15 Mbit/s, RTP to units";
           ["\($many["Mbit/s"] | show) Mbit/s each, \($many.lost_packets) packets lost", "", "no loss",
            $many.lost_packets == 0 and $many.lost_units == 0 and $many["Mbit/s"] >= 14.85]),
       row("The same, cost of each stream";
           ["\($many["cpu%/stream"] | show)% of a core", "1 stream: \($one["cpu%/stream"] | show)%",
            "flat: within 1.2 x peer", $many["cpu%/stream"] <= 1.2 * $one["cpu%/stream"]])),

    (run("Soak")
     | row("Soak of \(.seconds) s, two paths losing 1%";
           ["\(.lost) of \(.units) units lost", "\(.dropped_datagrams) datagrams dropped",
            "no loss over PCR and RTP wraps", .lost == 0 and .pcr_wraps > 0 and .sequence_wraps > 0]),
       row("The same, growth";
           ["heap \(.heap_growth_KiB | round) KiB, \(.descriptor_growth) descriptors", "",
            "flat: under 1 MiB, none", .heap_growth_KiB < 1024 and .descriptor_growth == 0]));

[["Benchmark", "Measured", "Beside it", "Goal", "Met"], (rows | .[4] |= if . then "yes" else "NO" end)]
| (transpose | map(map(length) | max)) as $widths
| .[0], ($widths | map("-" * .)), .[1:][]
| "| " + ([., $widths] | transpose | map(.[0] + " " * (.[1] - (.[0] | length))) | join(" | ")) + " |"
