// Writing posted and deleted rows back: generated statements, hand-written ones (TSQLUpdate), and the
// update events around them.
#include "data/dataset/csDB.h"

#include "platform/core/Format.h"
#include "platform/core/StrUtils.h"

#include <algorithm>
#include <cstring>

namespace lumora {

namespace {

constexpr std::string_view OldPrefix = "OLD_";

// An identifier in double quotes; a double quote inside it is doubled.
std::string Quoted(std::string_view name)
{
    return "\"" + StringReplace(name, "\"", "\"\"") + "\"";
}

bool HasOldPrefix(std::string_view name)
{
    return name.size() >= OldPrefix.size() && SameText(name.substr(0, OldPrefix.size()), OldPrefix);
}

// The ":name" parameter reference for a field. A name the parameter parser would cut short or strip
// (a blank, a comma, a quote) goes between quote characters it does not contain, which the parser drops.
std::string ParamRef(std::string_view prefix, std::string_view name)
{
    // The characters tested are those that end or get stripped from a parameter name: a blank,
    // comma, semicolon, closing parenthesis, line break or quote. For example "Unit Price" with
    // prefix OLD_ gives :OLD_"Unit Price", and Price gives :Price.
    const bool plain = name.find_first_of(" ,;)\r\n'\"`") == std::string_view::npos;
    if (plain)
        return ":" + std::string(prefix) + std::string(name);
    // The quote characters are tried in this order, and the first one the name does not contain is
    // used.
    for (const char quote : {'"', '\'', '`'}) {
        if (name.find(quote) == std::string_view::npos)
            return ":" + std::string(prefix) + quote + std::string(name) + quote;
    }
    // Reached only when the name contains all three quote characters.
    throw EDatabaseError(Format("Field name '%s' cannot name a parameter", {name}));
}

bool ContainsName(const TStringList &names, std::string_view name)
{
    // Letter case is ignored, so a key listed as "id" matches the update field "ID".
    return std::any_of(
        names.begin(), names.end(), [&](const std::string &entry) { return SameText(entry, name); });
}

// The text of a string field's slot: up to its terminating zero.
std::string_view SlotText(const std::string &bytes)
{
    // strnlen is bounded by the slot size, so a slot with no zero byte yields the whole slot.
    return std::string_view(bytes.data(), ::strnlen(bytes.data(), bytes.size()));
}

} // namespace

// ---------------------------------------------------------------- settings

void TcsDataset::SetUpdateParams(const TUpdateParams &params)
{
    // Parameters and an update object exclude each other: setting the parameters first unbinds any
    // update object.
    SetUpdateObject(nullptr);
    FUpdateParams = std::make_unique<TUpdateParams>(params);
}

// The parameters are dropped even when the same object is passed again. The old object loses its
// back link, and a new object is taken from any dataset it served before, so an object serves one
// dataset at a time.
void TcsDataset::SetUpdateObject(TSQLUpdate *updateObject)
{
    FUpdateParams.reset();
    if (updateObject == FUpdateObject)
        return;
    if (FUpdateObject)
        FUpdateObject->FDataSet = nullptr;
    if (updateObject && updateObject->FDataSet)
        updateObject->FDataSet->FUpdateObject = nullptr;
    FUpdateObject = updateObject;
    if (updateObject)
        updateObject->FDataSet = this;
}

bool TcsDataset::CanModify() const noexcept
{
    // Parameters count only when they name a table; with an empty TableName the dataset stays
    // read-only unless an update object is set or LocalEdit is on.
    return FUpdateObject || QueryOptions.LocalEdit || (FUpdateParams && !FUpdateParams->TableName.empty());
}

bool TcsDataset::Assigned(const TField &field) const
{
    // FAssigned holds the fields written in the current edit, matched by address.
    return std::find(FAssigned.begin(), FAssigned.end(), &field) != FAssigned.end();
}

bool TcsDataset::FieldChanged(const TField *field) const
{
    // A field not written in this edit is never changed, even if its current and old values
    // differ.
    if (!field || !Assigned(*field))
        return false;
    // A blob field counts as changed once it was written in this edit.
    if (IsBlobType(field->DataType()))
        return true;
    const TFieldValue now = GetFieldData(*field);
    const TFieldValue old = OldValue(*field);
    // When both values are present, string slots compare by text without trailing blanks, so "ab"
    // and "ab  " are equal. If either value is missing, as for NULL, the whole values are
    // compared.
    if (IsStringType(field->DataType()) && now && old)
        return TrimRight(SlotText(*now)) != TrimRight(SlotText(*old));
    return now != old;
}

std::string TcsDataset::QuoteName(std::string_view name)
{
    // A name that already starts with a double quote is used as it stands, so callers may pass
    // their own quoting.
    if (name.starts_with('"'))
        return std::string(name);
    // Only the first dot splits the name: sch.tab gives "sch"."tab", and a.b.c gives "a"."b.c".
    const std::size_t dot = name.find('.');
    if (dot == std::string_view::npos)
        return Quoted(name);
    return Quoted(name.substr(0, dot)) + "." + Quoted(name.substr(dot + 1));
}

// ---------------------------------------------------------------- events

bool TcsDataset::ConfirmUpdate(TUpdateKind kind)
{
    // Without a handler, every update goes ahead.
    if (!OnUpdateRecord)
        return true;
    // A handler that leaves the action untouched stops the update; it must set another action for
    // the update to proceed.
    TUpdateAction action = TUpdateAction::uaFail;
    OnUpdateRecord(*this, kind, action);
    return action != TUpdateAction::uaFail;
}

void TcsDataset::ReportUpdateError(const std::string &message, TUpdateKind kind)
{
    if (!OnUpdateError)
        return;
    // The error is built only to hand to the handler; nothing is raised here.
    const EDatabaseError error(message);
    TUpdateAction action = TUpdateAction::uaFail;
    OnUpdateError(*this, error, kind, action);
    // Only uaAbort changes the flow here; for any other action this returns, and the caller raises
    // its own error.
    if (action == TUpdateAction::uaAbort)
        Abort();
}

// ---------------------------------------------------------------- generated statements

void TcsDataset::BuildUpdateSQL(TUpdateKind kind, TStringList &lines) const
{
    // Precondition: FUpdateParams is set, which GenerateUpdateSQL checks before calling.
    const TUpdateParams &settings = *FUpdateParams;
    const std::string table = QuoteName(settings.TableName);
    // Each name and parameter ends its line: joined with blanks, the lines end every parameter name.
    const auto addListed = [&lines](const std::string &opening, const std::string &text) {
        // The first listed item gets the opening text and the rest get ", ". This is also why a
        // modify with no changed field leaves the list empty.
        lines.Add((lines.Count() == 0 ? opening : ", ") + text);
    };
    switch (kind) {
    case TUpdateKind::ukModify:
        // Only changed fields are set. If none changed, no line is added and the check after the
        // switch returns an empty statement.
        for (const std::string &name : settings.UpdateFields) {
            if (FieldChanged(FindField(name)))
                addListed("update " + table + " set ", Quoted(name) + "=" + ParamRef("", name));
        }
        break;
    case TUpdateKind::ukInsert: {
        if (settings.UpdateFields.Count() == 0)
            return;
        std::vector<std::string> names;
        for (const std::string &name : settings.UpdateFields) {
            const TField *field = FindField(name);
            // With SuppressNullsOnInsert, NULL fields and names without a field are left out.
            // Otherwise every listed name goes in, even one that names no field.
            if (!QueryOptions.SuppressNullsOnInsert || (field && !field->IsNull()))
                names.push_back(name);
        }
        // Every value NULL and left out: the row the table's defaults make, as a column list without
        // these columns would give the rest of them.
        if (names.empty()) {
            lines.Add("insert into " + table + " default values");
            return;
        }
        // names is not empty here. For A and B the lines are: insert into "T" ("A", then , "B"),
        // then Values(:A, then , :B).
        const std::size_t last = names.size() - 1;
        for (std::size_t i = 0; i < names.size(); ++i)
            lines.Add(
                (i == 0 ? "insert into " + table + " (" : ", ") + Quoted(names[i]) + (i == last ? ")" : ""));
        for (std::size_t i = 0; i < names.size(); ++i)
            lines.Add((i == 0 ? "Values(" : ", ") + ParamRef("", names[i]) + (i == last ? ")" : ""));
        return;
    }
    case TUpdateKind::ukDelete:
        // A delete always gets a statement and so always gets a where clause.
        lines.Add("delete from " + table);
        break;
    }
    // This returns only for a modify with no changed field: no where clause is written on its own.
    if (lines.Count() == 0)
        return;
    lines.Add("where ");
    bool first = true;
    const auto addCondition = [&](const std::string &text) {
        lines.Add((first ? "" : "and ") + text);
        first = false;
    };
    // Keys are matched against their old values, so an edit that changes a key still finds the
    // stored row.
    for (const std::string &key : settings.KeyFields)
        addCondition(Quoted(key) + "=" + ParamRef(OldPrefix, key));
    if (settings.UpdateMode == TUpdateMode::upWhereKeyOnly)
        return;
    for (const std::string &name : settings.UpdateFields) {
        const TField *field = FindField(name);
        // Keys are already in the clause, blobs are never compared, and names without a field are
        // skipped.
        if (ContainsName(settings.KeyFields, name) || !field || IsBlobType(field->DataType()))
            continue;
        // In upWhereChanged only changed fields are compared; in any other mode that reaches here,
        // every remaining listed field is.
        if (settings.UpdateMode == TUpdateMode::upWhereChanged) {
            if (!FieldChanged(field))
                continue;
            // "=" with NULL matches no row.
            if (!OldValue(*field)) {
                addCondition(Quoted(name) + " is null");
                continue;
            }
        }
        addCondition(Quoted(name) + "=" + ParamRef(OldPrefix, name));
    }
}

void TcsDataset::GenerateUpdateSQL(TUpdateKind kind)
{
    // Without update parameters this dataset writes nothing itself.
    if (!FUpdateParams)
        return;
    TStringList lines;
    BuildUpdateSQL(kind, lines);
    // An empty statement (a modify with nothing changed, or an insert without update fields) runs
    // nothing and raises nothing.
    if (lines.Count() == 0)
        return;
    TParams params;
    // Joining the lines and turning their breaks into blanks gives a one-line statement.
    // ParseSQLParams returns the text to run and fills params from the :name references.
    const std::string statement = ParseSQLParams(StringReplace(lines.Text(), "\r\n", " "), params);
    for (int i = 0; i < params.Count(); ++i) {
        TParam &param = params[i];
        // An OLD_ parameter takes the field's value from before the edit; any other takes the
        // current value.
        const bool old = HasOldPrefix(param.Name);
        // A parameter whose name, without the prefix, matches no field is left unset.
        if (const TField *field = FindField(std::string_view(param.Name).substr(old ? OldPrefix.size() : 0)))
            FieldToParam(*field, param, old);
    }
    // ResolveDatabase is called before FDatabase is used below.
    ResolveDatabase();
    try {
        // Fewer than one affected row means the row was not found, for example because its key or
        // a compared value changed on the server. This is reported as a failure.
        if (FDatabase->Execute(statement, &params, nullptr) < 1) {
            ReportUpdateError(NoRowsAffectedMessage, kind);
            throw EDatabaseError(NoRowsAffectedMessage);
        }
    } catch (const EAbort &) {
        // EAbort passes straight out without being reported to OnUpdateError.
        throw;
    } catch (const std::exception &error) {
        // The no-row error raised just above comes here as well: the handler hears of it twice.
        ReportUpdateError(error.what(), kind);
        throw;
    }
}

void TcsDataset::ApplyUpdate(TUpdateKind kind)
{
    // An update object takes precedence over generated statements. A delete runs even with an
    // empty table name, while an insert or modify needs one.
    if (FUpdateObject) {
        // The cursor object lives until the hand-written statement returns or raises.
        TSQLWaitCursor cursor;
        FUpdateObject->ExecSQL(kind);
    } else if (FUpdateParams && (kind == TUpdateKind::ukDelete || !FUpdateParams->TableName.empty())) {
        GenerateUpdateSQL(kind);
    }
}

// ---------------------------------------------------------------- hand-written statements

TSQLUpdate::TSQLUpdate() = default;

TSQLUpdate::~TSQLUpdate()
{
    // The dataset's link is cleared so that it does not keep pointing at this destroyed object.
    if (FDataSet)
        FDataSet->FUpdateObject = nullptr;
}

void TSQLUpdate::SetSQL(TUpdateKind kind, const TStringList &lines)
{
    TStringList &held = FSQL[Index(kind)];
    // Identical text is ignored, so an existing statement is not closed or reset for nothing.
    if (lines.Text() == held.Text())
        return;
    held = lines;
    // An already built statement is closed and its parameters cleared before it takes the new
    // text, so no parameter from the old text carries over. A statement not yet built picks up the
    // text in Statement().
    if (TcsDataset *statement = FStatements[Index(kind)].get()) {
        statement->Close();
        statement->Params().Clear();
        statement->SetSQL(held.Text());
    }
}

TcsDataset &TSQLUpdate::Statement(TUpdateKind kind)
{
    std::unique_ptr<TcsDataset> &statement = FStatements[Index(kind)];
    // Statements are built on first use, one per update kind.
    if (!statement) {
        statement = std::make_unique<TcsDataset>();
        statement->SetSQL(FSQL[Index(kind)].Text());
    }
    // The database name is copied from the dataset on every call, so the statement follows a
    // change of the dataset's database. This relies on FDataSet being set, which ExecSQL checks
    // first.
    statement->SetDataBaseName(FDataSet->DataBaseName());
    return *statement;
}

void TSQLUpdate::ExecSQL(TUpdateKind kind)
{
    if (!FDataSet)
        throw EDatabaseError("The update statements serve no dataset");
    TcsDataset &query = *FDataSet;
    TcsDataset &statement = Statement(kind);
    // Each parameter is filled from the dataset's field of that name, or else from the field in
    // the DataSource's dataset. A parameter that matches neither is left as it was.
    for (int i = 0; i < statement.Params().Count(); ++i) {
        TParam &param = statement.Params()[i];
        const bool old = HasOldPrefix(param.Name);
        const std::string_view name = std::string_view(param.Name).substr(old ? OldPrefix.size() : 0);
        TcsDataset *owner = &query;
        const TField *field = query.FindField(name);
        if (!field && query.DataSource()) {
            owner = query.DataSource();
            field = owner->FindField(name);
        }
        if (!field)
            continue;
        // A field not written in this edit gives the value it had.
        const bool useOld = old || (field->FieldKind() == TFieldKind::fkData && !owner->Assigned(*field));
        owner->FieldToParam(*field, param, useOld);
    }
    try {
        statement.ExecSQL();
    } catch (const EAbort &) {
        throw;
    } catch (const std::exception &error) {
        // The failure is reported to the dataset this object serves, not to the statement's own
        // dataset.
        query.ReportUpdateError(error.what(), kind);
        throw;
    }
    // The statement ran without a result set on the driver's connection; the dataset holds nothing to close.
    if (statement.RowsAffected() == 0) {
        query.ReportUpdateError(NoRowsAffectedMessage, kind);
        throw EDatabaseError(NoRowsAffectedMessage);
    }
}

} // namespace lumora
