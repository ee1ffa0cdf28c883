/*
 * Registers the capture file reader and the live capture, both as "pcap".
 */
#include "PcapCapture.h"
#include "PcapFile.h"

#include <vyr/foundation/plugin/PluginEntry.h>

void InitializePlugin()
{
    Vyr::RegisterPluginProduct<Vyr::NetFile, Vyr::PcapFile>("pcap");
    Vyr::RegisterPluginProduct<Vyr::NetInputIf, Vyr::PcapCapture>("pcap");
}
