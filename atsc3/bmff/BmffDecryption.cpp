/*
 * Obtains Widevine licences for the streams of a container and decrypts their samples in place.
 * ScheduleLicenseWork puts a check on the scheduler, CheckLicenseStatus opens a session and
 * requests the licence, and the decryptor's reports come back through
 * UpdateSessionDescrambleStatus, which passes them to the status listeners. During a renewal a
 * stream has two sessions: `session` still decrypts while `latestSession` waits for its key.
 * Sessions that are no longer needed go into a queue that is closed later, because the methods
 * here release m_Mutex before they call the decryptor. A reset takes two steps:
 * ResetDescrambleInfo marks the services and ClearDescrambleInfo retires their sessions.
 */
#include "atsc3/bmff/BmffData.h"

#include <qen/Log.h>
#include <vyr/foundation/plugin/PluginFactory.h>

namespace Vyr {
namespace {

using DescramblingStatus_t = Atsc3Decryptor::DescramblingStatus_t;

/// One container at a time works on sessions. Taken before a container's own mutex.
constinit std::mutex LicenseMutex;

} // namespace

// Shared by all containers. Setting it notifies nobody by itself; listeners get the value with the
// next status notification.
std::atomic<bool> BmffContainer::m_IsWidevineCdmProvisioned = false;

// The caller holds m_Mutex. Ids are queued here and closed by CloseQueuedSessions. With session A
// and latestSession B, both are queued; after a first licence both fields hold A, which is queued
// once.
void BmffContainer::BmffData_t::Protection_t::RetireSessions()
{
    if (!latestSession.empty() && latestSession != session)
        sessionsToClose.push_back(latestSession);
    if (!session.empty())
        sessionsToClose.push_back(session);
    session.clear();
    latestSession.clear();
    renewalScheduled = false;
}

void BmffContainer::SetCertAccessInfo(std::string const& serverUrl, std::string const& user,
                                      std::string const& password)
{
    std::lock_guard const lock(m_Mutex);
    // Reaches the decryptor at the next InitializeCdm, which works on a copy.
    m_CertAccessInfo = {serverUrl, user, password};
}

void BmffContainer::SetCdmClientInfo(Atsc3Decryptor::CdmClientInfo_t const& info)
{
    std::lock_guard const lock(m_Mutex);
    m_ClientInfo = info;
}

void BmffContainer::InitializeCdm()
{
    // A check uses m_Decryptor, so the scheduler has to rest before the decryptor is replaced.
    m_Scheduler.Cancel();
    ReleaseDecryptor();
    m_Decryptor = CreatePluginProduct<Atsc3Decryptor>("widevine");
    if (m_Decryptor) {
        std::unique_lock lock(m_Mutex);
        auto const [serverUrl, user, password] = m_CertAccessInfo;
        auto const clientInfo = m_ClientInfo;
        lock.unlock();

        // Subscribed before Initialize, so that a status reported during initialisation is not
        // missed.
        m_Decryptor->SubscribeStatus({this, &BmffContainer::UpdateSessionDescrambleStatus});
        m_Decryptor->SetCertServerUrl(serverUrl);
        m_Decryptor->SetCertUser(user);
        m_Decryptor->SetCertPassword(password);
        m_Decryptor->SetClientInfo(clientInfo);
        m_Decryptor->Initialize();
        // A check that ran without a decryptor leaves this flag set, which would keep first
        // licences from being requested.
        m_IsCheckInProgress = false;
    }
    m_ServicesToReset.clear();
    m_Scheduler.Run();
}

void BmffContainer::ReleaseDecryptor()
{
    if (!m_Decryptor)
        return;
    // Sessions can be closed only while the decryptor exists. ReleaseSessions locks LicenseMutex
    // itself, and that mutex is not recursive, so it must not be taken here until the loop is
    // done.
    for (auto const& [service, streams] : m_Streams)
        for (auto const& [id, stream] : streams)
            ReleaseSessions(*stream);
    std::lock_guard const licenseLock(LicenseMutex);
    m_Decryptor->UnsubscribeStatus({this, &BmffContainer::UpdateSessionDescrambleStatus});
    m_Decryptor.reset();
}

/// While the scheduler rests.
void BmffContainer::ReleaseSessions(BmffData_t& stream)
{
    std::lock_guard const licenseLock(LicenseMutex);
    std::unique_lock lock(m_Mutex);
    stream.licenseCheck.Cancel();
    stream.protection.RetireSessions();
    lock.unlock();
    CloseQueuedSessions(stream);
}

// Meant to be called repeatedly: each call takes the step that is due, be it the first check, the
// switch to a renewed session or the scheduling of the next renewal. If a condition is not met it
// returns, and a later call tries again.
void BmffContainer::ScheduleLicenseWork(BmffData_t& stream)
{
    BmffData_t::Protection_t& protection = stream.protection;
    std::unique_lock lock(m_Mutex);
    if (protection.licenseUrl.empty() || protection.pssh.empty() || !protection.status.scrambled ||
        protection.status.licenseStatus == DescramblingStatus_t::LICENSE_ON_HOLD)
        return;

    if (protection.latestSession.empty()) {
        // The flag belongs to the container, so a check for one stream also holds back the first
        // check of another.
        if (!m_IsCheckInProgress)
            ScheduleLicenseCheck(stream, 0);
        return;
    }
    if (protection.renewalScheduled || !protection.status.licensed || !protection.status.keyUsable)
        return;

    std::string const latest = protection.latestSession;
    // The status belongs to latestSession, and it has just been found licensed with a usable key.
    // From here on DecryptSample uses the renewed session, and the old one waits in the queue to
    // be closed.
    if (latest != protection.session)
        protection.sessionsToClose.push_back(std::exchange(protection.session, latest));
    lock.unlock();

    int64_t left = 0;
    if (!m_Decryptor->GetRemainingLicenseTime(latest, left) || left <= 0)
        return;
    lock.lock();
    if (protection.latestSession != latest) // its check has failed meanwhile
        return;
    protection.renewalScheduled = true;
    // Renews the offset's length before expiry, or after a third of the time if less than the
    // offset is left. With 3000 ms left and a larger offset, the check runs after 1000 ms.
    ScheduleLicenseCheck(stream, left >= LICENSE_RENEW_TIME_OFFSET ? left - LICENSE_RENEW_TIME_OFFSET : left / 3);
}

/// A stream has one check pending at most.
void BmffContainer::ScheduleLicenseCheck(BmffData_t& stream, int64_t delayMs)
{
    stream.isKnownToScheduler = true;
    stream.licenseCheck.Cancel();
    // The event keeps a reference, so the stream must outlive it or cancel it. The delay is capped
    // at INT32_MAX ms, about 24.8 days: a check due in 30 days runs after 24.8.
    stream.licenseCheck = m_Schedule.AddEvent([this, &stream] { CheckLicenseStatus(stream); },
                                              static_cast<uint32_t>(std::min<int64_t>(delayMs, INT32_MAX)));
}

void BmffContainer::CheckLicenseStatus(BmffData_t& stream)
{
    m_IsCheckInProgress = true;
    if (!m_Decryptor)
        return; // the flag keeps further checks away

    std::lock_guard const licenseLock(LicenseMutex);
    if (m_Decryptor->IsProvisioned())
        m_IsWidevineCdmProvisioned = true;
    else
        m_Decryptor->Provision();

    CloseQueuedSessions(stream);
    if (!ObtainLicense(stream)) {
        Qen::MyPrintf("The service[%s] with streamId[%u] fails to get ATSC3.0 CDM license", stream.service.c_str(),
                      stream.streamId);
        std::unique_lock lock(m_Mutex);
        // A failed renewal gives up the session in use as well. With latestSession empty,
        // ScheduleLicenseWork starts again with a first check.
        stream.protection.RetireSessions();
        lock.unlock();
        CloseQueuedSessions(stream);
    }
    m_IsCheckInProgress = false;
}

/// Opens the first session or the one that renews it, if that is due. True when the stream holds a licence afterwards.
bool BmffContainer::ObtainLicense(BmffData_t& stream)
{
    BmffData_t::Protection_t& protection = stream.protection;
    std::unique_lock lock(m_Mutex);
    // If neither case applies, no session is opened and the result rests on the current status.
    bool const isFirst = !protection.renewalScheduled && protection.session.empty();
    bool const isRenewal = protection.renewalScheduled && !protection.session.empty();
    std::string const pssh = protection.pssh;
    std::string const url = protection.licenseUrl;
    lock.unlock();

    bool isRefused = false;
    if (std::string session; (isFirst || isRenewal) && m_Decryptor->OpenSession(session)) {
        lock.lock();
        // Stored before the licence is requested, since UpdateSessionDescrambleStatus matches
        // reports by latestSession and would drop one that arrives during the request.
        protection.latestSession = session;
        if (isFirst)
            protection.session = session;
        lock.unlock();
        isRefused = !m_Decryptor->RequestLicense(session, pssh, url);
    }

    lock.lock();
    if (isRenewal) // also when no session could be opened, so that the next segment tries again
        protection.renewalScheduled = false;
    // A renewal that could not open a session may still succeed here, on the status of the session
    // in use.
    return !isRefused && protection.status.licenseStatus != DescramblingStatus_t::LICENSE_NONE &&
           protection.status.licensed;
}

// The caller holds LicenseMutex and has made sure that there is a decryptor. The queue is emptied
// under m_Mutex before anything is closed, so no id is closed twice.
void BmffContainer::CloseQueuedSessions(BmffData_t& stream)
{
    std::unique_lock lock(m_Mutex);
    auto const sessions = std::exchange(stream.protection.sessionsToClose, {});
    lock.unlock();
    for (std::string const& session : sessions)
        m_Decryptor->CloseSession(session);
}

void BmffContainer::ClearDescrambleInfo()
{
    if (!m_Decryptor) { // nothing holds a session
        std::lock_guard const lock(m_Mutex);
        m_ServicesToReset.clear();
        return;
    }
    m_Scheduler.Cancel(); // waits for a check that is under way
    // Locked only after Cancel has returned: a running check needs this mutex to finish, so
    // waiting for it with the mutex held would deadlock.
    std::lock_guard const lock(m_Mutex);
    for (auto const& [service, streams] : m_Streams) {
        if (!m_ServicesToReset.contains(service))
            continue;
        for (auto const& [id, stream] : streams) {
            stream->licenseCheck.Cancel();
            stream->protection.RetireSessions();
            // Clears the licence URL, pssh and status but keeps the queue, whose sessions are
            // closed by the stream's next check or by ReleaseSessions. RetireSessions has to come
            // first, or the open ids would be lost.
            stream->protection = {.sessionsToClose = std::move(stream->protection.sessionsToClose)};
        }
    }
    m_Scheduler.Run();
}

/// In place. A sample that cannot be decrypted stays as it came.
bool BmffContainer::DecryptSample(BmffData_t& stream, ByteSlice const& sample)
{
    if (!m_Decryptor)
        return false;
    std::unique_lock lock(m_Mutex);
    if (stream.protection.session.empty() || !stream.protection.status.keyUsable)
        return false;
    // A copy, because a check may replace the session once the mutex is released.
    std::string const session = stream.protection.session;
    lock.unlock();

    DecryptionSample_t const none;
    // A sample without an entry of its own is passed on with an empty one.
    auto const& protection =
        stream.nextSample < stream.decryptionSamples.size() ? stream.decryptionSamples[stream.nextSample] : none;
    bool const isVideo = stream.mediaKind == BmffData_t::MediaKind_e::Video;
    // Decrypts into a separate buffer, so that a failure leaves the sample untouched.
    ByteSlice clear(sample.size());
    if (!m_Decryptor->Decrypt(session, protection, stream.keyId, sample, isVideo, clear))
        return false;
    std::copy_n(clear.begin(), std::min(clear.size(), sample.size()), sample.begin());
    return true;
}

void BmffContainer::ReportDescrambled(BmffData_t& stream, bool isDescrambled)
{
    std::lock_guard const lock(m_Mutex);
    DescramblingStatus_t status = stream.protection.status;
    // Calls a method that locks m_Mutex again, so the mutex must allow the same thread to do so.
    // While a renewal is pending, `session` differs from latestSession and matches no stream; the
    // change is then taken up by a call after the switch.
    if (m_Decryptor && std::exchange(status.descrambled, isDescrambled) != isDescrambled)
        UpdateSessionDescrambleStatus(stream.protection.session, status);
}

void BmffContainer::UpdateSessionDescrambleStatus(std::string const& session, DescramblingStatus_t const& status)
{
    std::lock_guard const lock(m_Mutex);
    if (session.empty())
        return;
    for (auto const& [service, streams] : m_Streams) {
        if (m_ServicesToReset.contains(service))
            continue;
        for (auto const& [id, stream] : streams) {
            // Reports for a session that has been replaced find no match, and an unchanged status
            // causes no notification.
            if (stream->protection.latestSession != session || stream->protection.status == status)
                continue;
            stream->protection.status = status;
            if (DescramblingStatus_t* const reported = FindReportedStatus(*stream, __func__)) {
                *reported = status;
                NotifyStatusListeners();
            }
            return;
        }
    }
}

// The pointer leads into m_Statuses, so it is good only while the caller holds m_Mutex and the
// entry stays.
DescramblingStatus_t* BmffContainer::FindReportedStatus(BmffData_t const& stream, char const* operation)
{
    auto const service = m_Statuses.find(stream.service);
    if (service == m_Statuses.end()) {
        Qen::MyPrintf("%s()%d: Service %s cannot be found.", operation, __LINE__, stream.service.c_str());
        return nullptr;
    }
    auto const status = service->second.find(stream.streamId);
    if (status == service->second.end()) {
        Qen::MyPrintf("%s()%d: Stream %u cannot be found.", operation, __LINE__, stream.streamId);
        return nullptr;
    }
    return &status->second;
}

/// A stream that is already reported keeps its status.
void BmffContainer::InitServiceDescramblingStatusMap(DescramblingStatusMap const& statuses)
{
    std::lock_guard const lock(m_Mutex);
    // The new map decides which streams are listed, the old one which values survive. If streams 1
    // and 2 were known and 2 and 3 are passed, 1 goes, 2 keeps its status and 3 takes the one
    // passed.
    DescramblingStatusMap known = std::exchange(m_Statuses, statuses);
    for (auto& [service, streams] : m_Statuses) {
        auto const reported = known.find(service);
        for (auto& [id, status] : streams)
            if (reported != known.end() && reported->second.contains(id))
                status = reported->second.at(id);
    }
    NotifyStatusListeners();
}

void BmffContainer::ResetDescrambleInfo()
{
    std::set<std::string> services;
    {
        std::lock_guard const lock(m_Mutex);
        for (auto const& [service, streams] : m_Streams)
            services.insert(service);
        // Also drops statuses of services that have no streams, which the other overload would not
        // reach.
        m_Statuses.clear();
    }
    ResetDescrambleInfo(services);
}

void BmffContainer::ResetDescrambleInfo(std::set<std::string> const& services)
{
    std::lock_guard const lock(m_Mutex);
    for (std::string const& service : services) {
        // From now on UpdateSessionDescrambleStatus passes over this service, though its sessions
        // stay open until ClearDescrambleInfo.
        m_ServicesToReset.insert(service);
        m_Statuses.erase(service);
    }
    m_IsResetPending = true;
    NotifyStatusListeners();
}

// Callers hold m_Mutex, so the map cannot change while it is handed out.
void BmffContainer::NotifyStatusListeners()
{
    m_StatusListeners(m_IsWidevineCdmProvisioned, m_Statuses);
}

void BmffContainer::SubscribeServiceDescramblingStatus(DescramblingStatusListener const& listener)
{
    m_StatusListeners.Subscribe(listener);
}

void BmffContainer::UnsubscribeServiceDescramblingStatus(DescramblingStatusListener const& listener)
{
    // Waits for a notification in progress, as those are sent under the same mutex.
    std::lock_guard const lock(m_Mutex);
    m_StatusListeners.Unsubscribe(listener);
}

// Keeps order and count, also for samples without subsamples, because DecryptSample finds its
// entry by the sample's position.
std::vector<DecryptionSample_t> BmffContainer::Translate(std::vector<BmffParser::SencSample_t> const& samples)
{
    std::vector<DecryptionSample_t> result;
    result.reserve(samples.size());
    for (BmffParser::SencSample_t const& sample : samples) {
        auto& subsamples = result.emplace_back(sample.iv).subsamples;
        for (auto const [clearBytes, protectedBytes] : sample.subsamples)
            subsamples.push_back({clearBytes, protectedBytes});
    }
    return result;
}

} // namespace Vyr
