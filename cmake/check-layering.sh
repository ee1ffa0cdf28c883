#!/bin/sh
# Fails on an #include that points up or sideways in the table below, and on a private header included from an
# exported header, a plug-in, an adapter or an example. Runs in the root of the source tree.

# area:the areas directly below it. An area may also include whatever those may.
layers='toolkit: foundation:toolkit ts:foundation es:foundation tsproc:ts,es net:tsproc anc:ts,es sdp:anc
        tsio:net media:anc atsc3:net,anc ca:ts'

# shellcheck disable=SC2046
grep -rsnE --include='*.h' --include='*.cpp' '^\s*#\s*include\s*("|<(vyr|qen)/)' \
    include plugins adapters examples $(echo "$layers" | sed 's/:[a-z0-9,]*//g') |
    awk -F: -v layers="$(echo "$layers" | tr '\n' ' ')" '
    function areaOf(path, step) {
        sub(/^include\//, "", path)
        if (path ~ /^qen\//) return "toolkit"
        sub(/^vyr\//, "", path)
        split(path, step, "/")
        return step[1]
    }
    function fail(why) { print $1 ":" $2 ": error: " header ": " why; failed = 1 }
    BEGIN {
        rows = split(layers, row, " ")
        for (r = 1; r <= rows; r++) {
            count = split(row[r], name, /[:,]/)
            areas[name[1]]
            allowed[name[1], name[1]] = 1
            for (n = 2; n <= count; n++)
                for (area in areas)
                    if (allowed[name[n], area]) allowed[name[1], area] = 1
        }
    }
    {
        match($0, /["<][^">]+/)
        header = substr($0, RSTART + 1, RLENGTH - 1)
        from = areaOf($1)
        to = areaOf(header)
        isPrivate = (to in areas) && header !~ /^(vyr|qen)\//
        if (isPrivate && ($1 ~ /^include\// || !(from in areas))) fail("is a private header")
        else if (!(from in areas)) next
        else if (header ~ /^\.\.\//) fail("name it from the root of the tree")
        else if (header ~ /^vyr\/[a-z0-9]+\.h$/) fail("umbrella headers are for hosts")
        else if ((to in areas) ? !allowed[from, to] : to ~ /^(plugins|adapters|examples|tests)$/)
            fail(from " may not include " to)
    }
    END { exit failed }' >&2
