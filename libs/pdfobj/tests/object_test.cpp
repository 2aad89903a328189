// Objects, deep equality and the object graph.
#include <gtest/gtest.h>

#include <cmath>

#include <pdfobj/graph.hpp>
#include <pdfobj/object.hpp>

namespace {

using namespace pdfobj;

Dictionary dict(std::initializer_list<std::pair<const char*, Object>> entries) {
  Dictionary d;
  // The elements of an initializer list are const, so the values are copied here and cannot be
  // moved out.
  for (const auto& [k, v] : entries) d.set(k, v);
  return d;
}

// No Length is added: the dictionary holds just what the caller passes, so the equality cases
// compare only the entries they spell out.
Stream stream(Dictionary d, std::string_view data) { return Stream{std::move(d), SharedBytes(data)}; }

struct EqualityCase {
  const char* what;
  Object a;
  Object b;
  bool equal;
};

TEST(DeepEquality, FollowsTheDefinitionKindByKind) {
  // Equality needs the same kind first and then the same value, so 1 and 1.0 differ. Reals are
  // held to float precision, which makes the double 0.1 equal to 0.1f, while the very next float
  // after 1.0 already differs. Order matters in arrays but not in dictionaries, and an entry whose
  // value is null still counts as an entry.
  const EqualityCase cases[] = {
      {"null", Object(), Object(), true},
      {"booleans", Object(true), Object(true), true},
      {"different booleans", Object(true), Object(false), false},
      {"integers", Object(42), Object(42), true},
      {"integer and real of the same value", Object(1), Object(1.0f), false},
      {"reals compared as 32-bit floats", Object(0.1), Object(0.1f), true},
      {"reals differing in the last float bit", Object(1.0f), Object(std::nextafter(1.0f, 2.0f)), false},
      {"names", name("Type"), name("Type"), true},
      {"different names", name("Type"), name("type"), false},
      {"literal strings", literal("abc"), literal("abc"), true},
      {"literal and hex with the same bytes", literal("abc"), hex_string("abc"), false},
      {"name and string with the same bytes", name("abc"), literal("abc"), false},
      {"arrays", Object(Array{1, name("A")}), Object(Array{1, name("A")}), true},
      {"arrays in another order", Object(Array{1, 2}), Object(Array{2, 1}), false},
      {"arrays of other lengths", Object(Array{1}), Object(Array{1, 1}), false},
      {"dictionaries in another entry order", Object(dict({{"A", 1}, {"B", 2}})),
       Object(dict({{"B", 2}, {"A", 1}})), true},
      {"dictionaries with another value", Object(dict({{"A", 1}})), Object(dict({{"A", 2}})), false},
      {"dictionary with one more entry", Object(dict({{"A", 1}})), Object(dict({{"A", 1}, {"B", Object()}})),
       false},
      {"streams", Object(stream(dict({{"A", 1}}), "data")), Object(stream(dict({{"A", 1}}), "data")), true},
      {"streams with other data", Object(stream({}, "data")), Object(stream({}, "datA")), false},
      {"streams with other dictionaries", Object(stream(dict({{"A", 1}}), "x")), Object(stream({}, "x")),
       false},
      {"stream and its dictionary", Object(stream(dict({{"A", 1}}), "")), Object(dict({{"A", 1}})), false},
      {"references", Object(ObjectId{3, 0}), Object(ObjectId{3, 0}), true},
      {"references of other generations", Object(ObjectId{3, 0}), Object(ObjectId{3, 1}), false},
      {"nested difference", Object(Array{Object(dict({{"K", Array{literal("x")}}}))}),
       Object(Array{Object(dict({{"K", Array{hex_string("x")}}}))}), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << c.what;
    // The swapped comparison catches a check that walks only one side: with {A} against {A, B},
    // each entry of the smaller dictionary is found in the larger one.
    EXPECT_EQ(c.b == c.a, c.equal) << c.what << " (swapped)";
  }
}

TEST(Dictionary, KeepsInsertionOrderThroughSetAndRemove) {
  Dictionary d;
  d.set("A", 1);
  d.set("B", 2);
  d.set("C", 3);
  d.set("A", 10);  // in place
  d.remove("B");
  d.set("D", 4);  // last
  std::vector<std::string> keys;
  for (const auto& [k, v] : d) keys.push_back(k);
  // The keys go from A, B, C to A, C after the removal, and D is then appended. Setting A again
  // changed its value but not its place.
  EXPECT_EQ(keys, (std::vector<std::string>{"A", "C", "D"}));
  EXPECT_EQ(d.get_int("A"), 10);
  // Removing a key that is gone reports false, and reading it gives a null pointer instead of an
  // error.
  EXPECT_FALSE(d.remove("B"));
  EXPECT_EQ(d.get("B"), nullptr);
}

TEST(Object, CopiesShareStreamBytesButNotStructure) {
  Object a(stream(dict({{"K", 1}}), "payload"));
  Object b = a;
  // Copying an object does not duplicate the payload; both streams point at the same bytes. The
  // dictionary beside them is a separate copy, so setting K in one leaves the other at 1.
  EXPECT_TRUE(a.as_stream().data.same_storage(b.as_stream().data));
  b.as_stream().dict.set("K", 2);
  EXPECT_EQ(a.as_stream().dict.get_int("K"), 1);
}

TEST(Graph, AddUsesTheNextNumberAboveUsedAndReserved) {
  Graph g;
  g.insert({5, 0}, Object(1));
  EXPECT_EQ(g.highest_number(), 5u);
  // New numbers continue from the highest one, 5 + 1 = 6, and the unused numbers 1 to 4 are not
  // filled in.
  EXPECT_EQ(g.add(Object(2)), (ObjectId{6, 0}));
  ObjectId reserved = g.reserve();
  EXPECT_EQ(reserved, (ObjectId{7, 0}));
  // A reservation uses up a number without storing an object, which is why the next add gets 8 and
  // not 7.
  EXPECT_FALSE(g.contains(reserved));
  EXPECT_EQ(g.add(Object(3)), (ObjectId{8, 0}));
  g.insert({20, 1}, Object(4));
  EXPECT_EQ(g.highest_number(), 20u);
  // The next number depends on the object number alone: after {20, 1} comes {21, 0}, with the
  // generation back at 0. A null object takes a number like any other.
  EXPECT_EQ(g.add(Object()), (ObjectId{21, 0}));
}

TEST(Graph, IteratesInAscendingIdOrder) {
  Graph g;
  // Inserted out of order on purpose: ids sort by number first and by generation second, so {3, 0}
  // comes before {3, 1}.
  g.insert({3, 1}, Object(1));
  g.insert({1, 0}, Object(2));
  g.insert({3, 0}, Object(3));
  std::vector<ObjectId> ids;
  for (auto [id, o] : g) ids.push_back(id);
  EXPECT_EQ(ids, (std::vector<ObjectId>{{1, 0}, {3, 0}, {3, 1}}));
}

TEST(Graph, LookupFollowsStoredReferencesAndTreatsCyclesAsMissing) {
  Graph g;
  // Three shapes are stored: a chain 1 to 2 to 3 that ends in a name, a loop between 10 and 11,
  // and 12, which refers to itself.
  g.insert({1, 0}, Object(ObjectId{2, 0}));
  g.insert({2, 0}, Object(ObjectId{3, 0}));
  g.insert({3, 0}, name("End"));
  g.insert({10, 0}, Object(ObjectId{11, 0}));
  g.insert({11, 0}, Object(ObjectId{10, 0}));
  g.insert({12, 0}, Object(ObjectId{12, 0}));

  auto chain = g.lookup({1, 0});
  ASSERT_TRUE(chain);
  EXPECT_TRUE((*chain)->is_name("End"));

  // A loop, a self-reference and an id that was never stored give the same error, so callers need
  // only one check for "no object there".
  for (ObjectId id : {ObjectId{10, 0}, ObjectId{12, 0}, ObjectId{99, 0}}) {
    auto r = g.lookup(id);
    ASSERT_FALSE(r) << id.num;
    EXPECT_EQ(r.error().kind, ErrorKind::Missing);
  }
  Object missing(ObjectId{99, 0});
  // When the target is missing, resolve returns the very object it was given, hence the comparison
  // of addresses. A result may therefore refer to the argument, and a temporary passed in must not
  // be used beyond the same expression.
  EXPECT_EQ(&g.resolve(missing), &missing);
  EXPECT_TRUE(g.resolve(Object(ObjectId{2, 0})).is_name("End"));
  EXPECT_TRUE(g.resolve(Object(7)).is_int());
}

TEST(Graph, PruneKeepsWhatTheTrailerReachesEvenThroughCycles) {
  Graph g;
  g.insert({1, 0}, Object(dict({{"Pages", ObjectId{2, 0}}})));
  g.insert({2, 0}, Object(dict({{"Kids", Array{ObjectId{3, 0}}}})));
  // The stream's Parent points back to object 2, so the walk has to remember where it has been in
  // order to end. Its Res entry is the only path to object 4, which shows that references inside
  // stream dictionaries count.
  g.insert({3, 0}, Object(stream(dict({{"Parent", ObjectId{2, 0}}, {"Res", ObjectId{4, 0}}}), "")));
  g.insert({4, 0}, Object(1));
  g.insert({5, 0}, Object(dict({{"Orphan", ObjectId{6, 0}}})));
  // Objects 5 and 6 refer to each other but nothing reachable refers to them, so being referenced
  // is not enough to be kept.
  g.insert({6, 0}, Object(ObjectId{5, 0}));
  g.trailer().set("Root", ObjectId{1, 0});
  auto removed = g.prune();
  EXPECT_EQ(removed, (std::vector<ObjectId>{{5, 0}, {6, 0}}));
  EXPECT_EQ(g.size(), 4u);
}

TEST(Graph, CopiesShareObjectsUntilOneSideChanges) {
  Graph a;
  a.insert({1, 0}, Object(dict({{"V", 1}})));
  a.insert({2, 0}, Object(dict({{"V", 2}})));
  Graph b = a;
  EXPECT_TRUE(b.shares_with(a, {1, 0}));
  // Asking for a mutable object is what separates it from the other graph's copy. Object 2 was not
  // asked for and stays shared.
  b.find_mut({1, 0})->as_dict().set("V", 10);
  EXPECT_EQ(a.find({1, 0})->as_dict().get_int("V"), 1);
  EXPECT_FALSE(b.shares_with(a, {1, 0}));
  EXPECT_TRUE(b.shares_with(a, {2, 0}));

  // Object 2 now has storage of its own but the same value, and changed_objects leaves it out
  // because it compares values. Object 3 is reported although it is null, since the older graph
  // has no such id.
  b.find_mut({2, 0})->as_dict().set("V", 2);  // written but equal
  b.insert({3, 0}, Object());
  EXPECT_EQ(changed_objects(b, a), (std::vector<ObjectId>{{1, 0}, {3, 0}}));
}

}  // namespace
