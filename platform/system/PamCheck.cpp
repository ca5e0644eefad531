/*
 * Runs one PAM transaction per check: start, set the items, authenticate, then ask the account
 * stack. PAM fetches the password by calling back into Converse, which gets it through the pointer
 * given to pam_start. CPamHandle ends the transaction on every return path, and one process-wide
 * lock lets a single check run at a time.
 */
#include "platform/system/PamCheck.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <security/pam_appl.h>

namespace
{

// Answers every prompt that hides its echo with the password, and every
// other with nothing.
int Converse(int count, const struct pam_message** messages, struct pam_response** responses,
             void* data)
{
    if (count <= 0)
        return PAM_CONV_ERR;
    // PAM frees the array and each reply with free(), so both must come from the malloc family.
    // calloc leaves the replies to other prompts null.
    auto* replies = static_cast<pam_response*>(
        std::calloc(static_cast<std::size_t>(count), sizeof(pam_response)));
    if (!replies)
        return PAM_BUF_ERR;
    const auto* password = static_cast<const std::string*>(data);
    for (int i = 0; i < count; ++i)
    {
        if (messages[i]->msg_style == PAM_PROMPT_ECHO_OFF)
            replies[i].resp = ::strdup(password->c_str());
    }
    *responses = replies;
    return PAM_SUCCESS;
}

// Replaces libpam's sleep after a failed authentication.
void NoDelay(int, unsigned, void*) {}

class CPamHandle
{
public:
    CPamHandle(const std::string& service, const std::string& name, const std::string* password)
    {
        // Only the pointer is stored, so the password string must outlive the handle.
        const pam_conv conversation{Converse, const_cast<std::string*>(password)};
        m_status = ::pam_start(service.c_str(), name.c_str(), &conversation, &m_handle);
    }
    ~CPamHandle()
    {
        // pam_end passes the last status on to the modules' cleanup functions, which is why
        // CheckWithPam records each result with Keep.
        if (m_handle)
            ::pam_end(m_handle, m_status);
    }
    CPamHandle(const CPamHandle&) = delete;
    CPamHandle& operator=(const CPamHandle&) = delete;
    pam_handle_t* Get() const { return m_status == PAM_SUCCESS ? m_handle : nullptr; }
    void Keep(int status) { m_status = status; }

private:
    pam_handle_t* m_handle = nullptr;
    int m_status = PAM_SUCCESS;
};

// Some modules keep state that is not safe to share between threads.
std::mutex& PamLock()
{
    static std::mutex lock;
    return lock;
}

} // namespace

EPamAnswer CheckWithPam(const std::string& service, const std::string& name,
                        const std::string& password, const std::string& clientAddress)
{
    // Taken before the handle is made and so released after it is destroyed: pam_end runs under
    // the lock too.
    const std::lock_guard<std::mutex> guard(PamLock());
    CPamHandle pam(service, name, &password);
    if (!pam.Get())
        return EPamAnswer::Failed;
    ::pam_set_item(pam.Get(), PAM_FAIL_DELAY, reinterpret_cast<const void*>(&NoDelay));
    if (!clientAddress.empty() &&
        (::pam_set_item(pam.Get(), PAM_RHOST, clientAddress.c_str()) != PAM_SUCCESS ||
         ::pam_set_item(pam.Get(), PAM_RUSER, name.c_str()) != PAM_SUCCESS ||
         ::pam_set_item(pam.Get(), PAM_TTY, "http") != PAM_SUCCESS))
        return EPamAnswer::Failed;
    const int auth = ::pam_authenticate(pam.Get(), PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
    if (auth != PAM_SUCCESS)
    {
        pam.Keep(auth);
        // These three mean that PAM could not decide. Every other code, such as an unknown user or
        // too many tries, counts as a refusal.
        return auth == PAM_ABORT || auth == PAM_BUF_ERR || auth == PAM_SYSTEM_ERR
                   ? EPamAnswer::Failed
                   : EPamAnswer::Refused;
    }
    // Asked only once authentication has succeeded, so Expired and MustChange are never told to a
    // caller whose password was refused.
    const int account = ::pam_acct_mgmt(pam.Get(), PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
    pam.Keep(account);
    switch (account)
    {
    case PAM_SUCCESS:
        return EPamAnswer::Accepted;
    case PAM_ACCT_EXPIRED:
        return EPamAnswer::Expired;
    case PAM_NEW_AUTHTOK_REQD:
        return EPamAnswer::MustChange;
    case PAM_USER_UNKNOWN:
    case PAM_AUTH_ERR:
    case PAM_PERM_DENIED:
        return EPamAnswer::Refused;
    default:
        return EPamAnswer::Failed;
    }
}
