/*
 * Decodes tables with a second, independent parser and flattens the result into one list of
 * numbers to compare with. Read pushes the packets into a libdvbpsi demultiplexer, which calls
 * Attach when it meets a new table; Attach registers the decoder that fits, and this calls OnMgt,
 * OnStt or OnVct with the finished table. The list travels through all these callbacks as their
 * untyped pointer.
 */
#pragma once

#include "support/Bytes.h"

#include <vyr/ts/table/Mgt.h>
#include <vyr/ts/table/Stt.h>

#include <algorithm>
#include <cstdint>

// These headers rely on each other in this order.
// clang-format off
#include <dvbpsi/dvbpsi.h>
#include <dvbpsi/psi.h>
#include <dvbpsi/descriptor.h>
#include <dvbpsi/demux.h>
#include <dvbpsi/atsc_mgt.h>
#include <dvbpsi/atsc_stt.h>
#include <dvbpsi/atsc_vct.h>
// clang-format on

namespace Vyr::Test {

/// What libdvbpsi reads from the packets of PSIP tables: their fields in wire order, and the tag of each descriptor.
/// The test program must link that library.
class PsipWitness {
public:
    using Numbers = std::vector<uint64_t>;

    // Takes a copy because the library wants packets it may write to. The bytes must be whole
    // packets, as each push reads TsPacket::SIZE of them.
    static Numbers Read(Bytes packets)
    {
        Numbers fields;
        dvbpsi_t* const handle = dvbpsi_new(nullptr, DVBPSI_MSG_NONE);
        dvbpsi_AttachDemux(handle, Attach, &fields);
        for (size_t offset = 0; offset < packets.size(); offset += TsPacket::SIZE)
            dvbpsi_packet_push(handle, &packets[offset]);
        // The demultiplexer and its decoders must be detached before the handle is deleted.
        dvbpsi_DetachDemux(handle);
        dvbpsi_delete(handle);
        return fields;
    }

private:
    static void Add(void* fields, Numbers values, dvbpsi_descriptor_t const* descriptor)
    {
        // Tags follow the values: {2, 4096, 1, 300} with one descriptor of tag 5 adds 2, 4096, 1,
        // 300, 5. A null descriptor adds no tag.
        for (; descriptor; descriptor = descriptor->p_next)
            values.push_back(descriptor->i_tag);
        std::ranges::copy(values, std::back_inserter(*static_cast<Numbers*>(fields)));
    }

    static void Attach(dvbpsi_t* handle, uint8_t tableId, uint16_t extension, void* fields)
    {
        if (tableId == Mgt::TABLE_ID)
            dvbpsi_atsc_AttachMGT(handle, tableId, extension, OnMgt, fields);
        else if (tableId == Stt::TABLE_ID)
            dvbpsi_atsc_AttachSTT(handle, tableId, extension, OnStt, fields);
        else
            dvbpsi_atsc_AttachVCT(handle, tableId, extension, OnVct, fields);
    }

    static void OnMgt(void* fields, dvbpsi_atsc_mgt_t* mgt)
    {
        for (auto const* t = mgt->p_first_table; t; t = t->p_next)
            Add(fields, {t->i_table_type, t->i_table_type_pid, t->i_table_type_version, t->i_number_bytes},
                t->p_first_descriptor);
        // The callback owns the table it is given, so each of the three deletes it once its fields
        // are copied.
        dvbpsi_atsc_DeleteMGT(mgt);
    }

    static void OnStt(void* fields, dvbpsi_atsc_stt_t* stt)
    {
        Add(fields, {stt->i_system_time, stt->i_gps_utc_offset}, nullptr);
        dvbpsi_atsc_DeleteSTT(stt);
    }

    static void OnVct(void* fields, dvbpsi_atsc_vct_t* vct)
    {
        for (auto const* c = vct->p_first_channel; c; c = c->p_next) {
            // The short name is seven UTF-16 characters, high byte first. Bytes 1 and 13 are the
            // low bytes of the first and the last, enough to show a shifted or cut name.
            Add(fields,
                {c->i_short_name[1], c->i_short_name[13], c->i_major_number, c->i_minor_number, c->i_modulation,
                 c->i_carrier_freq, c->i_channel_tsid, c->i_program_number, c->i_etm_location, c->b_access_controlled,
                 c->b_hidden, c->b_path_select, c->b_out_of_band, c->b_hide_guide, c->i_service_type, c->i_source_id},
                c->p_first_descriptor);
        }
        // The descriptors of the table itself come after all its channels, without values before
        // them.
        Add(fields, {}, vct->p_first_descriptor);
        dvbpsi_atsc_DeleteVCT(vct);
    }
};

} // namespace Vyr::Test
