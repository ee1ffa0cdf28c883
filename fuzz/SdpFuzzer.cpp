// A SAP datagram, or a bare session description, read and then written and announced again.

#include "fuzz/common/Harness.h"
#include "support/Slices.h"

#include <vyr/sdp/sap/SdpSapDecapsulator.h>
#include <vyr/sdp/sap/SdpSapEncapsulator.h>

namespace Vyr::Fuzz {
namespace {

// Reads each input twice, as a SAP datagram and as the bare text of a session description, and
// passes what comes of either to Announce. There the media are read and the description is packed
// into SAP again. The text below is the basis of all three seeds.
constexpr char DESCRIPTION[] = R"(v=0
o=- 123456 11 IN IP4 192.0.2.10
s=Studio 1
i=Camera
t=0 0
a=recvonly
a=group:DUP primary secondary
m=video 50000 RTP/AVP 112
c=IN IP4 239.100.9.10/32
a=source-filter: incl IN IP4 239.100.9.10 192.0.2.10
a=rtpmap:112 raw/90000
a=fmtp:112 sampling=YCbCr-4:2:2; width=1920; height=1080; exactframerate=30000/1001; depth=10; TCS=SDR; colorimetry=BT709; PM=2110GPM; SSN=ST2110-20:2017; TP=2110TPN; interlace; segmented; PAR=12:11; RANGE=NARROW; MAXUDP=1460
a=ts-refclk:ptp=IEEE1588-2008:39-A7-94-FF-FE-07-CB-D0:37
a=mediaclk:direct=0
a=mid:primary
m=audio 50010 RTP/AVP 97
c=IN IP4 239.100.9.11/32
a=rtpmap:97 L24/48000/8
a=fmtp:97 channel-order=SMPTE2110.(51,ST)
a=ptime:0.125
a=ts-refclk:localmac=02-00-00-00-00-0A
a=mid:secondary
m=video 50020 RTP/AVP 100
c=IN IP4 239.100.9.12/32
a=rtpmap:100 smpte291/90000
a=fmtp:100 DID_SDID={0x61,0x02};DID_SDID={0x41,0x05};VPID_Code=133
)";

void Announce(Sdp const& sdp)
{
    sdp.GetVideoMessage();
    sdp.GetAudioMessage();
    SdpSapEncapsulator encapsulator;
    // Subscribed before the description is set, so that an announcement made at that point is
    // seen.
    encapsulator.Subscribe([](Sap const& sap) { Touch(sap.GetData()); });
    encapsulator.SetSdp(sdp);
}

} // namespace

void Run(ByteView input, FakeClock&)
{
    SdpSapDecapsulator decapsulator;
    decapsulator.Subscribe(&Announce);
    decapsulator.SetSap(Sap(ToSlice(input)));

    Sdp sdp;
    sdp.SetMessage(AsText(input));
    // Inputs of odd length turn redundancy on, which needs no byte of its own in the text.
    sdp.SetRedundancy(input.size() % 2);
    Announce(sdp);
}

Seeds MakeSeeds()
{
    // The datagrams get CR LF line ends, while the first seed keeps the bare LF.
    Bytes text;
    for (std::string const& line : Split(DESCRIPTION))
        Append(text, FromText(line + "\r\n"));
    // The first header has a four-byte origin and names the payload type; the second sets the IPv6
    // bit for a 16-byte origin, has one word of authentication data and goes straight on to the
    // text.
    return {FromText(DESCRIPTION), Join({FromHex("20 00 1234 c000020a"), FromText("application/sdp"), {0}, text, {0}}),
            Join({FromHex("30 01 0005 20010db8000000000000000000000001 01020304"), text})};
}

} // namespace Vyr::Fuzz
