// The C interface of include/darv_model.h over the C++ model: JSON text in
// and out, no exception ever crosses it.
#include <cstring>

#include "darv.h"
#include "model.h"

using namespace darv::model;

namespace {

int Put(const std::string& text, char* out, std::size_t size, std::size_t* needed) {
  if (needed) *needed = text.size() + 1;
  if (!out || size < text.size() + 1) {
    if (out && size > 0) out[0] = '\0';
    return DARV_MODEL_ESPACE;
  }
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  return DSC_OK;
}

// Result `code` with its error object in `out`.
int Fail(const Error& e, char* out, std::size_t size, std::size_t* needed) {
  Put(Dump(e.ToJson()), out, size, needed);
  return e.code;
}

int FailCode(int code, const std::string& message, char* out, std::size_t size, std::size_t* needed) {
  return Fail(Error(code, message), out, size, needed);
}

template <class F>
int Guard(char* out, std::size_t size, std::size_t* needed, F&& body) {
  try {
    return body();
  } catch (const Error& e) {
    return Fail(e, out, size, needed);
  } catch (const Json::exception& e) {
    return FailCode(DARV_MODEL_EVALUE, std::string("not JSON: ") + e.what(), out, size, needed);
  } catch (const std::exception& e) {
    return FailCode(DARV_MODEL_EVALUE, e.what(), out, size, needed);
  }
}

const Key& Require(const char* name) {
  if (!name) throw Error(DARV_MODEL_EARG, "no key given");
  const Key* k = FindKey(name);
  if (!k) throw Error(DARV_MODEL_EKEY, "no key \"" + Escape(name) + "\"", "", name);
  return *k;
}

Json ParseValueJson(const char* text) {
  if (!text) throw Error(DARV_MODEL_EARG, "no value given");
  return ParseJsonOrThrow(text, DARV_MODEL_EVALUE, "the value");
}

Json ParseDocumentJson(const char* text, const char* what) {
  if (!text) throw Error(DARV_MODEL_EARG, std::string("no ") + what + " given");
  return ParseJsonOrThrow(text, DARV_MODEL_EDOCUMENT, std::string("the ") + what);
}

// A library failure: its code, with the library's text.
int LibraryFailure(int rc, const Key* k, char* out, std::size_t size, std::size_t* needed) {
  Json j{{"code", rc}, {"name", ResultName(rc)}, {"message", ResultText(rc)}};
  if (k) j["key"] = k->name;
  Put(Dump(j), out, size, needed);
  return rc;
}

// The most bytes a key's JSON value can take (a JSON string escapes a byte
// in at most six).
std::size_t MostJson(const Key& k, bool allPorts) {
  std::size_t one = 8;
  for (const Field& f : k.fields) one += f.name.size() + 24 + 6 * f.size;
  return 16 + (allPorts ? DSC_MAX_PORTS * (one + 2) : one);
}

// Writes only when the result is sure to fit: a set that cannot report is
// not made.
int SetChecked(int handle, const Key& k, int port, int selector, const Json& value, char* out, std::size_t size,
               std::size_t* needed) {
  if (!out && size > 0) throw Error(DARV_MODEL_EARG, "no output buffer");
  std::size_t most = MostJson(k, k.perPort && port == kEveryPort);
  if (size < most) {
    if (needed) *needed = most;
    if (out && size > 0) out[0] = '\0';
    return DARV_MODEL_ESPACE;
  }
  Json written;
  int rc = Write(k, handle, port, selector, value, &written);
  if (rc != DSC_OK) return LibraryFailure(rc, &k, out, size, needed);
  return Put(Dump(written), out, size, needed);
}

}  // namespace

extern "C" {

DARV_MODEL_API const char* darv_model_version(void) { return "2.0"; }

DARV_MODEL_API int darv_model_describe(const char* key, char* out, size_t size, size_t* needed) {
  return Guard(out, size, needed, [&] {
    if (!out && size > 0) throw Error(DARV_MODEL_EARG, "no output buffer");
    if (!key || !*key) return Put(Dump(DescribeAll()), out, size, needed);
    return Put(Dump(Describe(Require(key))), out, size, needed);
  });
}

DARV_MODEL_API int darv_model_get(int handle, const char* key, int port, int selector, char* out, size_t size,
                                  size_t* needed) {
  return Guard(out, size, needed, [&] {
    const Key& k = Require(key);
    Json v;
    int rc = Read(k, handle, port, selector, &v);
    if (rc != DSC_OK) return LibraryFailure(rc, &k, out, size, needed);
    return Put(Dump(v), out, size, needed);
  });
}

DARV_MODEL_API int darv_model_set(int handle, const char* key, int port, int selector, const char* json, char* out,
                                  size_t size, size_t* needed) {
  return Guard(out, size, needed, [&] {
    const Key& k = Require(key);
    Json v = ParseValueJson(json);
    return SetChecked(handle, k, port, selector, v, out, size, needed);
  });
}

DARV_MODEL_API int darv_model_set_text(int handle, const char* key, int port, int selector, const char* text, char* out,
                                       size_t size, size_t* needed) {
  return Guard(out, size, needed, [&] {
    const Key& k = Require(key);
    if (!text) throw Error(DARV_MODEL_EARG, "no value given");
    Json v = ParseValue(k, text);
    return SetChecked(handle, k, port, selector, v, out, size, needed);
  });
}

DARV_MODEL_API int darv_model_format(const char* key, const char* json, char* out, size_t size, size_t* needed) {
  return Guard(out, size, needed, [&] {
    const Key& k = Require(key);
    Json v = ParseValueJson(json);
    std::string text;
    if (k.perPort && v.is_array() && !k.table) {
      // Every port's value, as a read of every port gives it (a bare list
      // of values is taken too, element i for port i + 1).
      for (std::size_t i = 0; i < v.size(); ++i) {
        const bool entry = v[i].is_object() && v[i].contains("port") && v[i].contains("value") && v[i].size() == 2;
        text += (i ? "\n" : "") + (entry ? v[i]["port"].dump() : std::to_string(i + 1)) + ": " +
                FormatText(k, entry ? v[i]["value"] : v[i]);
      }
    } else {
      text = FormatText(k, v);
    }
    return Put(text, out, size, needed);
  });
}

DARV_MODEL_API int darv_model_parse(const char* key, const char* text, char* out, size_t size, size_t* needed) {
  return Guard(out, size, needed, [&] {
    const Key& k = Require(key);
    if (!text) throw Error(DARV_MODEL_EARG, "no value given");
    return Put(Dump(ParseValue(k, text)), out, size, needed);
  });
}

DARV_MODEL_API int darv_model_export(int handle, char* out, size_t size, size_t* needed) {
  return darv_model_export_record(handle, nullptr, out, size, needed);
}

DARV_MODEL_API int darv_model_export_record(int handle, const DSINFO* record, char* out, size_t size, size_t* needed) {
  return Guard(out, size, needed, [&] {
    Json doc;
    int rc = Export(handle, record, &doc);
    if (rc != DSC_OK) return LibraryFailure(rc, nullptr, out, size, needed);
    return Put(Dump(doc), out, size, needed);
  });
}

DARV_MODEL_API int darv_model_plan(int handle, const char* document, int flags, char* out, size_t size,
                                   size_t* needed) {
  return darv_model_plan_record(handle, nullptr, document, flags, out, size, needed);
}

DARV_MODEL_API int darv_model_plan_record(int handle, const DSINFO* record, const char* document, int flags, char* out,
                                          size_t size, size_t* needed) {
  return Guard(out, size, needed, [&] {
    Json j = ParseDocumentJson(document, "document");
    Document doc = ParseDocument(j);
    Plan plan;
    int rc = MakePlan(handle, record, doc, (flags & DARV_MODEL_PLAN_WITH_ADDRESS) != 0, &plan);
    if (rc != DSC_OK) return LibraryFailure(rc, nullptr, out, size, needed);
    return Put(Dump(PlanJson(plan)), out, size, needed);
  });
}

DARV_MODEL_API int darv_model_check(const char* request, char* out, size_t size, size_t* needed) {
  return Guard(out, size, needed, [&] {
    Request r = ParseRequest(ParseDocumentJson(request, "request"));
    CheckRequest(r);
    return Put(Dump(RequestJson(r)), out, size, needed);
  });
}

DARV_MODEL_API int darv_model_plan_writes(int handle, const char* request, char* out, size_t size, size_t* needed) {
  return Guard(out, size, needed, [&] {
    Request r = ParseRequest(ParseDocumentJson(request, "request"));
    Plan plan;
    int rc = PlanWrites(handle, r, &plan);
    if (rc != DSC_OK) return LibraryFailure(rc, nullptr, out, size, needed);
    return Put(Dump(PlanJson(plan)), out, size, needed);
  });
}

DARV_MODEL_API int darv_model_apply(int handle, const char* plan, char* out, size_t size, size_t* needed) {
  return Guard(out, size, needed, [&] {
    if (!out && size > 0) throw Error(DARV_MODEL_EARG, "no output buffer");
    Plan p = ParsePlan(ParseDocumentJson(plan, "plan"));
    // The report of any plan fits when every key's value does, once.
    std::size_t most = 4096;
    for (const Change& c : p.changes) most += 64 + c.key->name.size();
    most += 128 * (p.unchanged.size() + p.notWritable.size() + p.skipped.size());
    for (const Item& i : p.notWritable) most += 6 * i.reason.size();
    if (size < most) {
      if (needed) *needed = most;
      if (out && size > 0) out[0] = '\0';
      return DARV_MODEL_ESPACE;
    }
    Report report = ApplyPlan(handle, p);
    int rc = Put(Dump(report.ToJson()), out, size, needed);
    return report.code != DSC_OK ? report.code : rc;
  });
}

DARV_MODEL_API int darv_model_set_secret(int handle, const char* key, int port, const char* value, int flags, char* out,
                                         size_t size, size_t* needed) {
  return Guard(out, size, needed, [&] {
    const Key& k = Require(key);
    if (!value) throw Error(DARV_MODEL_EARG, "no value given");
    if (!out && size > 0) throw Error(DARV_MODEL_EARG, "no output buffer");
    const std::string done = Dump(Json{{"key", k.name}, {"changed", true}});
    if (size < done.size() + 1) return Put(done, out, size, needed);
    int rc = SetSecret(k, handle, port, value, (flags & DARV_MODEL_ALLOW_EMPTY) != 0);
    if (rc != DSC_OK) return LibraryFailure(rc, &k, out, size, needed);
    return Put(done, out, size, needed);
  });
}

DARV_MODEL_API int darv_model_parse_address(const char* text, char* out, size_t size, size_t* needed) {
  return Guard(out, size, needed, [&] {
    if (!text) throw Error(DARV_MODEL_EARG, "no address given");
    std::optional<std::uint32_t> a = ParseAddress(text);
    if (!a) throw Error(DARV_MODEL_EVALUE, AddressProblem(text));
    return Put(Dump(Json(AddressText(*a))), out, size, needed);
  });
}

DARV_MODEL_API int darv_model_check_name(const char* name, char* out, size_t size, size_t* needed) {
  return Guard(out, size, needed, [&] {
    if (!name) throw Error(DARV_MODEL_EARG, "no name given");
    if (std::optional<std::string> why = DeviceNameProblem(name)) throw Error(DARV_MODEL_EVALUE, *why);
    return Put(Dump(TextJson(name)), out, size, needed);
  });
}

DARV_MODEL_API int darv_model_check_upgrade(const char* path, const char* kind, char* out, size_t size,
                                            size_t* needed) {
  return Guard(out, size, needed, [&] {
    if (!path) throw Error(DARV_MODEL_EARG, "no file given");
    UpgradeFile f = CheckUpgradeFile(path, kind && *kind ? kind : "auto");
    return Put(Dump(Json{{"kind", f.kind}, {"bytes", f.bytes}}), out, size, needed);
  });
}

DARV_MODEL_API int darv_model_record_json(const DSINFO* record, char* out, size_t size, size_t* needed) {
  return Guard(out, size, needed, [&] {
    if (!record) throw Error(DARV_MODEL_EARG, "no record given");
    return Put(Dump(RecordJson(*record)), out, size, needed);
  });
}

DARV_MODEL_API int darv_model_location_json(const IPLocationReport* report, char* out, size_t size, size_t* needed) {
  return Guard(out, size, needed, [&] {
    if (!report) throw Error(DARV_MODEL_EARG, "no report given");
    return Put(Dump(ReportJson(*report)), out, size, needed);
  });
}

DARV_MODEL_API const char* darv_model_result_name(int code) { return ResultName(code); }
DARV_MODEL_API const char* darv_model_result_text(int code) { return ResultText(code); }

}  // extern "C"
