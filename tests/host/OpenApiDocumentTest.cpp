// The schemas the OpenAPI document gives the types of an API description.
#include "host/OpenApiDocument.h"

#include <gtest/gtest.h>

namespace qor::host {
namespace {

using nlohmann::json;

// Each type reference maps to one schema. uint64 becomes an int64 integer with minimum 0, object
// becomes the empty schema, and enum and struct refer to components by typeName. Vectors become
// arrays and maps become objects with additionalProperties, both holding the element's own schema.
TEST(OpenApiSchema, MapsTypeReferences) {
  const struct {
    const char* reference;
    const char* schema;
  } cases[] = {
      {R"({"type":"string"})", R"({"type":"string"})"},
      {R"({"type":"bool"})", R"({"type":"boolean"})"},
      {R"({"type":"int32"})", R"({"type":"integer","format":"int32"})"},
      {R"({"type":"uint64"})", R"({"type":"integer","format":"int64","minimum":0})"},
      {R"({"type":"double"})", R"({"type":"number"})"},
      {R"({"type":"object"})", R"({})"},
      {R"({"type":"enum","typeName":"Tone"})", R"({"$ref":"#/components/schemas/Tone"})"},
      {R"({"type":"struct","typeName":"Item"})", R"({"$ref":"#/components/schemas/Item"})"},
      {R"({"type":"vector","element":"string"})", R"({"type":"array","items":{"type":"string"}})"},
      {R"({"type":"vector","element":"struct","typeName":"Item"})",
       R"({"type":"array","items":{"$ref":"#/components/schemas/Item"}})"},
      {R"({"type":"map","element":"string"})",
       R"({"type":"object","additionalProperties":{"type":"string"}})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(openApiSchema(json::parse(c.reference)), json::parse(c.schema)) << c.reference;
}

// The body goes whole to the first argument declared in the body: the
// request body's schema is that argument's type, not an object holding it.
TEST(OpenApiOperation, TheBodyIsTheBodyArgumentWhole) {
  // Two arguments sit in the body, but only the first, note, shapes the request body. The optional
  // other is left out of both the body and the parameters.
  const json function = json::parse(R"({
    "name": "PutNote", "method": "PUT", "uri": "/notes/v1/notes/{id}",
    "arguments": [
      {"name": "id", "location": "path", "type": "string"},
      {"name": "note", "location": "body", "type": "struct", "typeName": "Note", "description": "The note."},
      {"name": "other", "location": "body", "type": "string", "optional": true},
      {"name": "dryRun", "location": "query", "type": "bool", "optional": true}
    ]})");
  // {"id"} lists the path variables of the uri.
  const json op = openApiOperation("notes", function, {"id"}, "PutNote");
  EXPECT_EQ(op["requestBody"]["content"]["application/json"]["schema"], json::parse(R"({"$ref":"#/components/schemas/Note"})"));
  EXPECT_EQ(op["requestBody"]["required"], true);
  // The body's description comes from the body argument.
  EXPECT_EQ(op["requestBody"]["description"], "The note.");
  std::vector<std::string> names;
  for (const json& p : op["parameters"]) names.push_back(p["name"].get<std::string>() + "@" + p["in"].get<std::string>());
  // Body arguments are not parameters; the path parameter comes first, then the query one.
  EXPECT_EQ(names, (std::vector<std::string>{"id@path", "dryRun@query"}));
}

}  // namespace
}  // namespace qor::host
