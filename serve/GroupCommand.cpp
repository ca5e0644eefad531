#include "serve/GroupCommand.h"

#include "platform/netapi/AccountRecords.h"
#include "platform/netapi/NameRules.h"
#include "serve/CommandOutput.h"
#include "serve/NetApiBuffer.h"

namespace varnholt::host
{

namespace
{
struct CGroup
{
    std::u16string name;
    std::u16string comment;
    EGroupScope scope = EGroupScope::Local;
};

const char* KindName(EGroupScope scope)
{
    return scope == EGroupScope::Local ? "local" : "global";
}

// Every group of both kinds, local ones first.
NET_API_STATUS ReadGroups(std::vector<CGroup>& groups)
{
    for (EGroupScope scope : {EGroupScope::Local, EGroupScope::Global})
    {
        DWORD_PTR resume = 0;
        for (;;)
        {
            CNetApiBuffer buffer;
            DWORD read = 0, total = 0;
            const NET_API_STATUS status =
                scope == EGroupScope::Local
                    ? NetLocalGroupEnum(nullptr, 1, buffer.Out(), MAX_PREFERRED_LENGTH, &read,
                                        &total, &resume)
                    : NetGroupEnum(nullptr, 1, buffer.Out(), MAX_PREFERRED_LENGTH, &read, &total,
                                   &resume);
            if (status != NERR_Success && status != ERROR_MORE_DATA)
                return status;
            for (DWORD i = 0; i < read; ++i)
            {
                // LOCALGROUP_INFO_1 and GROUP_INFO_1 have one layout.
                const GROUP_INFO_1& info = buffer.As<GROUP_INFO_1>()[i];
                groups.push_back({info.grpi1_name ? info.grpi1_name : u"",
                                  info.grpi1_comment ? info.grpi1_comment : u"", scope});
            }
            if (status == NERR_Success || read == 0)
                break;
        }
    }
    return NERR_Success;
}

// The group of that name, in any letter case; NERR_GroupNotFound.
NET_API_STATUS FindGroup(const std::string& name, CGroup& found)
{
    std::vector<CGroup> groups;
    if (NET_API_STATUS status = ReadGroups(groups))
        return status;
    const std::u16string key = AccountNameKey(Wide(name));
    for (CGroup& group : groups)
    {
        if (AccountNameKey(group.name) == key)
        {
            found = std::move(group);
            return NERR_Success;
        }
    }
    return NERR_GroupNotFound;
}

NET_API_STATUS ReadMembers(const CGroup& group, std::vector<std::string>& members)
{
    CNetApiBuffer buffer;
    DWORD read = 0, total = 0;
    DWORD_PTR resume = 0;
    const bool local = group.scope == EGroupScope::Local;
    const NET_API_STATUS status =
        local ? NetLocalGroupGetMembers(nullptr, group.name.c_str(), 3, buffer.Out(),
                                        MAX_PREFERRED_LENGTH, &read, &total, &resume)
              : NetGroupGetUsers(nullptr, group.name.c_str(), 0, buffer.Out(), MAX_PREFERRED_LENGTH,
                                 &read, &total, &resume);
    for (DWORD i = 0; status == NERR_Success && i < read; ++i)
        members.push_back(Utf8(local
                                   ? buffer.As<LOCALGROUP_MEMBERS_INFO_3>()[i].lgrmi3_domainandname
                                   : buffer.As<GROUP_USERS_INFO_0>()[i].grui0_name));
    return status;
}

CRecord GroupRow(const CGroup& group)
{
    CRecord record;
    record.Text("name", Utf8(group.name))
        .Text("kind", KindName(group.scope))
        .Text("comment", Utf8(group.comment));
    return record;
}

void Print(const CCommandContext& context, const std::vector<CRecord>& rows)
{
    if (context.Json())
        PrintJsonArray(context.out, rows);
    else
        PrintTable(context.out, rows);
}

int List(const CCommandContext& context)
{
    std::vector<CGroup> groups;
    if (NET_API_STATUS status = ReadGroups(groups))
        return context.Fail("list the groups", status);
    std::vector<CRecord> rows;
    rows.reserve(groups.size());
    for (const CGroup& group : groups)
        rows.push_back(GroupRow(group));
    Print(context, rows);
    return 0;
}

int Show(const CCommandContext& context, bool membersOnly)
{
    const std::string& name = context.args.positional[0];
    CGroup group;
    if (NET_API_STATUS status = FindGroup(name, group))
        return context.Fail("show " + name, status);
    std::vector<std::string> members;
    if (NET_API_STATUS status = ReadMembers(group, members))
        return context.Fail("list the members of " + name, status);
    if (membersOnly)
    {
        std::vector<CRecord> rows;
        rows.reserve(members.size());
        for (const std::string& member : members)
            rows.push_back(std::move(CRecord().Text("member", member)));
        Print(context, rows);
        return 0;
    }
    CRecord record = GroupRow(group);
    record.List("members", members);
    if (context.Json())
    {
        PrintJsonObject(context.out, record);
        context.out << "\n";
    }
    else
        PrintDetails(context.out, record);
    return 0;
}

int Add(const CCommandContext& context)
{
    const std::string& name = context.args.positional[0];
    std::u16string wide = Wide(name);
    std::u16string comment = Wide(context.args.Value("--comment").value_or(""));
    GROUP_INFO_1 info{wide.data(), comment.data()};
    const bool global = context.args.Has("--global");
    const NET_API_STATUS status =
        global ? NetGroupAdd(nullptr, 1, reinterpret_cast<LPBYTE>(&info), nullptr)
               : NetLocalGroupAdd(nullptr, 1, reinterpret_cast<LPBYTE>(&info), nullptr);
    return context.Changed("group add", name, status,
                           std::string("the ") + (global ? "global" : "local") + " group " + name +
                               " is created");
}

int Delete(const CCommandContext& context)
{
    const std::string& name = context.args.positional[0];
    CGroup group;
    NET_API_STATUS status = FindGroup(name, group);
    if (status == NERR_Success)
        status = group.scope == EGroupScope::Local ? NetLocalGroupDel(nullptr, group.name.c_str())
                                                   : NetGroupDel(nullptr, group.name.c_str());
    return context.Changed("group delete", name, status, "the group " + name + " is deleted");
}

int ChangeMember(const CCommandContext& context, EMembershipChange change)
{
    const std::string& name = context.args.positional[0];
    const std::string& member = context.args.positional[1];
    const bool add = change == EMembershipChange::Add;
    CGroup group;
    NET_API_STATUS status = FindGroup(name, group);
    std::u16string wideMember = Wide(member);
    if (status == NERR_Success && group.scope == EGroupScope::Local)
    {
        LOCALGROUP_MEMBERS_INFO_3 info{wideMember.data()};
        auto* buffer = reinterpret_cast<LPBYTE>(&info);
        status = add ? NetLocalGroupAddMembers(nullptr, group.name.c_str(), 3, buffer, 1)
                     : NetLocalGroupDelMembers(nullptr, group.name.c_str(), 3, buffer, 1);
    }
    else if (status == NERR_Success)
        status = add ? NetGroupAddUser(nullptr, group.name.c_str(), wideMember.c_str())
                     : NetGroupDelUser(nullptr, group.name.c_str(), wideMember.c_str());
    return context.Changed(
        add ? "group add-member" : "group remove-member", name + " " + member, status,
        member + (add ? " is a member of " : " is no longer a member of ") + name);
}
} // namespace

int RunGroupCommand(const CCommandContext& context)
{
    const std::string& action = context.args.action;
    if (action == "list")
        return List(context);
    if (action == "show")
        return Show(context, false);
    if (action == "members")
        return Show(context, true);
    if (action == "add")
        return Add(context);
    if (action == "delete")
        return Delete(context);
    if (action == "add-member")
        return ChangeMember(context, EMembershipChange::Add);
    return ChangeMember(context, EMembershipChange::Remove);
}

} // namespace varnholt::host
