#pragma once

#include <vyr/Export.h>
#include <vyr/ts/engine/TableAccess.h>

#include <tuple>

namespace Vyr {

/// What has happened to a watched table. A table's CRC is that of its first section.
enum class TableChange_e {
    INVALID,   ///< It came without content, and nothing of it is held. The list is empty.
    CHANGED,   ///< It came for the first time, or with another CRC.
    UNCHANGED, ///< It came again: a repetition under always-notify, or the first of a collection made anew.
    RESET,     ///< It timed out, was reset or withdrawn, or came without content. The list is what was last held.
};

/// The base of PsiAccess, SiAccess and PsipAccess: listeners by table and kind of change, and what tells the kinds
/// apart.
///
/// Listeners run on the schedule's thread with the table lock held. They may call back, but not destroy a watcher or
/// what it is built on. Any thread may use the object, but neither from inside a packet listener nor while it holds a
/// lock that any table listener of the stream takes. A call that withdraws tables notifies RESET on the caller's
/// thread. The table access must outlive the object. Time-outs are in seconds, and apply from a table's next
/// registration.
class VYR_API TableWatcher : Qen::CUncopyable {
public:
    using Listener = TableAccess::Listener;

protected:
    /// One table and its subscription to the table access.
    struct Watch_t {
        unsigned table; ///< The value of the derived class's table enumeration.
        Listener onTable;
        Listener onReset;
        uint64_t timeout = TableAccess::TABLE_TIMEOUT_INFINITY;
        uint16_t pid = 0;
        TableFilter filter{};
        bool registered = false;
        std::optional<uint32_t> crc{};
        /// Whether each table_id_extension is a table of its own (TableAccess::SubscribeEach).
        bool eachExtension = false;
    };

    static constexpr uint16_t ANY_PROGRAM = 0;

    TableWatcher(TableAccess& tableAccess, bool alwaysNotify);
    ~TableWatcher();

    /// Matches the long-form sections of a table that is in force.
    static TableFilter CurrentTableFilter(uint8_t tableId, std::optional<Section::PrivateIndicator_e> indicator = {});

    void AddListener(unsigned table, TableChange_e change, Listener const& listener, uint16_t program = ANY_PROGRAM);
    void RemoveListener(unsigned table, TableChange_e change, Listener const& listener, uint16_t program = ANY_PROGRAM);
    /// Sets the time-out of whichever of the watches is that of `table`.
    void SetTimeoutOf(std::span<Watch_t* const> watches, unsigned table, unsigned seconds);

    /// The table lock, under which all that follows is called.
    [[nodiscard]] std::unique_lock<Qen::CMutex> Lock() const;
    TableAccess& GetTableAccess() const { return m_TableAccess; }

    /// Calls the program's own listeners, then those of ANY_PROGRAM.
    void Notify(unsigned table, TableChange_e change, SectionList const& sections, uint16_t program = ANY_PROGRAM);

    /// Each does nothing when it has been done already.
    void Register(Watch_t& watch, uint16_t pid, TableFilter const& filter);
    void Withdraw(Watch_t& watch);
    /// Empty when the table access holds nothing of the table.
    SectionList GetHeldSections(Watch_t const& watch) const;

    /// Stores the CRC of a valid table: CHANGED or UNCHANGED.
    static TableChange_e TrackCrc(Watch_t& watch, SectionList const& sections);
    void ReportValid(Watch_t& watch, SectionList const& sections);
    /// After either, the next valid table counts as changed.
    void ReportInvalid(Watch_t& watch);
    void ReportReset(Watch_t& watch, SectionList const& sections);

private:
    using Key = std::tuple<unsigned, TableChange_e, uint16_t>;

    TableAccess& m_TableAccess;
    bool const m_AlwaysNotify;
    std::map<Key, Qen::CDelegate<void(SectionList const&)>> m_Listeners;
};

} // namespace Vyr
