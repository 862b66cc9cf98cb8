// CharacterBase and GCharacter: slots, bone and effect copies, merging, the
// mounts, the shader switch and frame events.
#include "CharacterFixture.h"

using namespace Engine;
using namespace KWFramework;
using namespace CharacterFixture;

namespace {

int CountNamed(Transform& root, const std::string& name)
{
    int n = 0;
    WalkSubtree(root.GetSceneObject(), [&](SceneObject& o) {
        n += o.Name() == name && !o.IsDestroyed();
        return WalkStep::Descend;
    });
    return n;
}

// A dress rigged to Hips and Spine and to a ribbon chain of its own under
// Spine (Ribbon1 listed before its parent), with a marker " EFF " under Hips
// and one named "eff1" that is no marker.
Part Dress()
{
    return MakePart("dress", {{"Ribbon", "Spine", {0, 0, 0.3f}}, {"Ribbon1", "Ribbon", {0, -0.2f, 0}}},
                    {"Hips", "Ribbon1", "Spine", "Ribbon"}, {0.3f, 0.4f, 0.9f, 1}, {{" EFF ", "Hips"}, {"eff1", "Head"}});
}

class Characters : public EngineTest {};

TEST_F(Characters, PartsCopyTheirBonesAndMarkersAndMergeInSlotOrder)
{
    Character c = MakeCharacter();
    // A second Head under Hand: the first one stays in the table.
    SceneObject* twin = SceneObject::Create("Head");
    twin->GetTransform().SetParent(c.bones["Hand"], false);
    c.character->Init(3);
    EXPECT_TRUE(log->Contains(LogLevel::Info, "重复骨骼名Head"));
    EXPECT_EQ(c.character->FindBone("Head"), c.bones["Head"]);
    EXPECT_EQ(c.character->mainBones.size(), 5u);
    ASSERT_EQ(c.character->allPart.size(), 3u);

    Part dress = Dress();
    Part shoes = MakePart("shoes", {}, {"Hips"}, {0.2f, 0.2f, 0.2f, 1});
    const std::size_t dressChildren = dress.bones["Spine"]->ChildCount();
    c.character->AddObj(2, dress.object);
    c.character->AddObj(0, shoes.object);
    // The ribbon chain is copied once, whole, under the character's Spine.
    Transform* ribbon = c.character->FindBone("Ribbon");
    ASSERT_TRUE(ribbon);
    EXPECT_EQ(ribbon->Parent(), c.bones["Spine"]);
    EXPECT_EQ(ribbon->GetSceneObject().Name(), "Ribbon");
    EXPECT_EQ(c.character->FindBone("Ribbon1")->Parent(), ribbon);
    EXPECT_EQ(c.character->partBones[2].size(), 1u);
    EXPECT_EQ(CountNamed(c.object->GetTransform(), "Ribbon1"), 1);
    // Shared bones are never copied: the part binds to the character's.
    EXPECT_EQ(c.character->FindBone("Spine"), c.bones["Spine"]);
    // The marker with blanks and capitals is one, eff1 is not.
    ASSERT_EQ(c.character->partEffects[2].size(), 1u);
    EXPECT_EQ(c.character->partEffects[2][0].Get()->Parent(), c.bones["Hips"]);
    EXPECT_EQ(CountNamed(c.object->GetTransform(), "eff1"), 0);
    // The part object itself is untouched.
    EXPECT_EQ(dress.bones["Spine"]->ChildCount(), dressChildren);
    EXPECT_EQ(dress.renderer->bones.size(), 4u);

    c.character->Combine();
    SkinnedMeshRenderer* merged = c.body;
    ASSERT_TRUE(c.character->tempMesh);
    EXPECT_EQ(merged->sharedMesh, c.character->tempMesh);
    // Body, then slot 0 (shoes), then slot 2 (dress): one sub-mesh each.
    ASSERT_EQ(merged->sharedMesh->SubMeshCount(), 3);
    EXPECT_EQ(merged->SharedMaterials(),
              (std::vector<std::shared_ptr<Material>>{c.skin, shoes.material, dress.material}));
    // Each bone once, in the order the concatenation first names it.
    std::vector<std::string> names;
    for (const auto& h : merged->bones)
        names.push_back(h.Get() ? h.Get()->GetSceneObject().Name() : "(none)");
    EXPECT_EQ(names, (std::vector<std::string>{"Hips", "Spine", "Head", "Ribbon1", "Ribbon"}));
    EXPECT_EQ(merged->bones[0].Get(), c.bones["Hips"]);
    EXPECT_EQ(merged->sharedMesh->bindposes.size(), merged->bones.size());
    EXPECT_EQ(merged->sharedMesh->vertices.size(), 3u * 24 + 24 + 4u * 24);

    // Posed by the merged renderer, the dress's boxes sit where the part's
    // own renderer put them: the bind poses line up with the bone list.
    Mesh fromPart("part"), fromMerged("merged");
    dress.renderer->BakeMesh(fromPart);
    merged->BakeMesh(fromMerged);
    const std::size_t dressFirst = 3 * 24 + 24;
    for (std::size_t v = 0; v < fromPart.vertices.size(); ++v)
        EXPECT_LT(Distance(dress.renderer->GetTransform().TransformPoint(fromPart.vertices[v]),
                           merged->GetTransform().TransformPoint(fromMerged.vertices[dressFirst + v])),
                  1e-5f);

    // A second Combine gives an equal mesh and leaves one merged mesh alive.
    const std::shared_ptr<Mesh> first = c.character->tempMesh;
    const std::vector<Vector3> vertices = first->vertices;
    c.character->Combine();
    EXPECT_TRUE(first->IsUnloaded());
    EXPECT_EQ(c.character->tempMesh->vertices, vertices);
    EXPECT_EQ(c.character->tempMesh->subMeshes.size(), 3u);
}

TEST_F(Characters, RemovingOrReplacingAPartLeavesNoCopiesBehind)
{
    Character c = MakeCharacter();
    c.character->Init(3);
    Part dress = Dress();
    c.character->AddObj(1, dress.object);
    const std::size_t bonesWithDress = c.character->mainBones.size();
    EXPECT_EQ(bonesWithDress, 7u);

    // The same slot again: the old copies go, the new ones come, once.
    Part again = Dress();
    c.character->AddObj(1, again.object);
    Frames(1);
    EXPECT_EQ(CountNamed(c.object->GetTransform(), "Ribbon"), 1);
    EXPECT_EQ(CountNamed(c.object->GetTransform(), " EFF "), 1);
    EXPECT_EQ(c.character->mainBones.size(), bonesWithDress);
    EXPECT_EQ(c.character->allPart[1].size(), 1u);

    c.character->RemoveObj(1);
    // The table forgets the chain at once; the objects go at the frame's end.
    EXPECT_FALSE(c.character->FindBone("Ribbon"));
    EXPECT_FALSE(c.character->FindBone("Ribbon1"));
    EXPECT_TRUE(c.character->FindBone("Spine"));
    EXPECT_EQ(c.character->mainBones.size(), 5u);
    Frames(1);
    EXPECT_EQ(CountNamed(c.object->GetTransform(), "Ribbon"), 0);
    EXPECT_EQ(CountNamed(c.object->GetTransform(), "Ribbon1"), 0);
    EXPECT_EQ(CountNamed(c.object->GetTransform(), " EFF "), 0);
    EXPECT_TRUE(c.character->allPart[1].empty());
    // A free slot removed again changes nothing.
    c.character->RemoveObj(1);
    c.character->Combine();
    EXPECT_EQ(c.body->sharedMesh->SubMeshCount(), 1);
    EXPECT_EQ(c.body->bones.size(), 3u);
}

TEST_F(Characters, BadSlotsAndMissingBonesAreReportedAndChangeNothing)
{
    Character c = MakeCharacter();
    c.character->Init(2);
    Part dress = Dress();
    for (int slot : {-1, 2, 17}) {
        log->Clear();
        c.character->AddObj(slot, dress.object);
        c.character->RemoveObj(slot);
        EXPECT_EQ(log->Count(LogLevel::Error), 2) << slot;
        EXPECT_TRUE(log->Contains(LogLevel::Error, "AddObj: slot " + std::to_string(slot) + " is outside")) << slot;
    }
    EXPECT_EQ(c.character->mainBones.size(), 5u);
    EXPECT_TRUE(c.character->allPart[0].empty() && c.character->allPart[1].empty());

    // A part bone with no parent cannot be copied: it is reported at Combine
    // and its vertices stay put, without moving later bones off their own.
    Part loose = MakePart("loose", {}, {"Hips", "Spine"}, {1, 1, 0, 1});
    SceneObject* stray = SceneObject::Create("Stray");
    loose.renderer->bones.insert(loose.renderer->bones.begin(), &stray->GetTransform());
    auto mesh = loose.renderer->sharedMesh;
    mesh->bindposes.insert(mesh->bindposes.begin(), Matrix4x4(1.0f));
    for (BoneWeight& w : mesh->boneWeights)
        w.indices[0] += 1;
    c.character->AddObj(0, loose.object);
    c.character->Combine();
    EXPECT_TRUE(log->Contains(LogLevel::Info, "not part bone:Stray"));
    ASSERT_EQ(c.body->bones.size(), 4u); // Hips, Spine, Head, then the stray's empty place
    EXPECT_FALSE(c.body->bones[3].Get());
    EXPECT_EQ(c.body->sharedMesh->bindposes.size(), 4u);

    // More bones than a draw takes: said, naming the character.
    {
        Character big = MakeCharacter();
        big.character->Init(1);
        std::vector<std::string> rigged;
        for (int i = 0; i < 260; ++i)
            rigged.push_back("Strand" + std::to_string(i));
        std::vector<BoneDef> many;
        for (int i = 0; i < 260; ++i)
            many.push_back({rigged[std::size_t(i)].c_str(), "Head", {0.001f * float(i), 0, 0}});
        Part wig = MakePart("wig", many, rigged, {0.5f, 0.3f, 0.1f, 1}, {}, 0.01f);
        big.character->AddObj(0, wig.object);
        big.character->Combine();
        EXPECT_TRUE(log->Contains(LogLevel::Error, "girl.Combine: the body and its parts need 263 bones, more than the 256"));
    }

    // Init again after a Combine takes the merged mesh as the body; the
    // next Combine must not destroy it under the body record.
    const std::shared_ptr<Mesh> merged = c.body->sharedMesh;
    c.character->Init(0);
    c.character->Combine();
    EXPECT_FALSE(merged->IsUnloaded());
    EXPECT_FALSE(c.body->sharedMesh->vertices.empty());
    c.character->AddObj(0, dress.object);
    EXPECT_TRUE(log->Contains(LogLevel::Error, "slot 0 is outside the character's 0 slots"));

    // Init(0) on a fresh character: no slots, the body alone.
    Character fresh = MakeCharacter();
    fresh.character->Init(0);
    fresh.character->Combine();
    EXPECT_EQ(fresh.body->sharedMesh->SubMeshCount(), 1);
    EXPECT_EQ(fresh.body->sharedMesh->vertices.size(), 3u * 24);
}

TEST_F(Characters, GameCharacterMountsPartsUnderTheirBones)
{
    Character c = MakeCharacter();
    c.character->Init();
    EXPECT_EQ(c.character->partLen, 17);
    SceneObject* hair = SceneObject::Create("hair");
    SceneObject* hair2 = SceneObject::Create("hair2");
    SceneObject* hat = SceneObject::Create("hat");
    SceneObject* face = SceneObject::Create("face");
    SceneObject* sword = SceneObject::Create("sword");
    hair->GetTransform().SetPosition({3, 3, 3});

    c.character->AddPart("face", GCharacterPart::FACE, 0, face);
    c.character->AddPart("hair", GCharacterPart::HAIR, 0, hair);
    SceneObject* firstHair = c.character->goCurHair.Get();
    ASSERT_TRUE(firstHair);
    EXPECT_EQ(firstHair->GetTransform().Parent(), c.bones["Head"]);
    EXPECT_EQ(firstHair->GetTransform().LocalPosition(), Vector3(0.0f));
    const ObjectId firstHairId = firstHair->InstanceId();
    c.character->AddPart("hair2", GCharacterPart::HAIR, 0, hair2);
    Frames(1);
    EXPECT_FALSE(Object::Find(firstHairId));
    EXPECT_NE(c.character->goCurHair.Get(), firstHair);
    EXPECT_TRUE(c.character->GetFace());
    // HEAD goes under hairRoot beside the hair, and only RemovePart(HEAD) takes it.
    c.character->AddPart("hat", GCharacterPart::HEAD, 0, hat);
    EXPECT_EQ(c.character->goCurHead.Get()->GetTransform().Parent(), c.bones["Head"]);
    c.character->RemovePart(GCharacterPart::HAIR);
    Frames(1);
    EXPECT_FALSE(c.character->goCurHair.Get());
    EXPECT_TRUE(c.character->goCurHead.Get());
    c.character->RemovePart(GCharacterPart::HEAD);
    Frames(1);
    EXPECT_FALSE(c.character->goCurHead.Get());

    // NECK is combine slot 9, not a mount.
    Part scarf = MakePart("scarf", {}, {"Spine"}, {1, 0, 0, 1});
    c.character->AddPart("scarf", GCharacterPart::NECK, 0, scarf.object);
    EXPECT_EQ(c.character->allPart[9].size(), 1u);
    EXPECT_FALSE(c.character->goCurNeck.Get());

    // FACE5 is past Init()'s 17 slots; Init(18) takes it in slot 17.
    Part face5 = MakePart("face5", {}, {"Head"}, {1, 1, 1, 1});
    c.character->AddPart("face5", GCharacterPart::FACE5, 3, face5.object);
    EXPECT_TRUE(log->Contains(LogLevel::Error, "超出部件范围! face5 27 3"));
    c.character->AddPart("low", 9, 0, face5.object);
    EXPECT_TRUE(log->Contains(LogLevel::Error, "9 is not a part code"));
    c.character->Init(18);
    c.character->AddPart("face5", GCharacterPart::FACE5, 0, face5.object);
    EXPECT_EQ(c.character->allPart[17].size(), 1u);

    // A hand at location -1 sits at the character, outside it; hiding the
    // character hides it too. A location past handRoots is refused.
    c.object->GetTransform().SetPosition({2, 0, 0});
    c.character->AddPart("sword", GCharacterPart::HAND, -1, sword);
    SceneObject* held = c.character->GetHand();
    ASSERT_TRUE(held);
    EXPECT_EQ(held->GetTransform().Parent(), nullptr);
    EXPECT_EQ(held->GetTransform().Position(), Vector3(2, 0, 0));
    c.character->AddPart("sword", GCharacterPart::HAND, 5, sword);
    EXPECT_EQ(c.character->GetHand(), held);
    c.character->SetVisible(false);
    EXPECT_FALSE(held->ActiveSelf());
    EXPECT_FALSE(c.object->ActiveSelf());
    c.character->SetVisible(true);
    c.character->AddPart("sword", GCharacterPart::HAND, 0, sword);
    EXPECT_EQ(c.character->GetHand()->GetTransform().Parent(), c.bones["Hand"]);
    c.character->RemovePart(GCharacterPart::HAND);
    EXPECT_TRUE(c.character->GetHand()); // gone at the end of the frame
    Frames(1);
    EXPECT_FALSE(c.character->GetHand());

    // Destroying the character takes the pet and the hand-less mounts with it.
    SceneObject* cat = SceneObject::Create("cat");
    c.character->AddPart("cat", GCharacterPart::PET, 0, cat);
    c.character->AddPart("sword", GCharacterPart::HAND, -1, sword);
    const ObjectId outside = c.character->GetHand()->InstanceId();
    Destroy(c.object);
    Frames(1);
    EXPECT_FALSE(Object::Find(outside));
}

TEST_F(Characters, ShadersSwitchOnTheRenderersOwnMaterials)
{
    Character c = MakeCharacter();
    c.character->Init();
    auto alpha = std::make_shared<Material>(Shader::Find(TOON_ALPHA_SHADER));
    c.body->SetSharedMaterials({c.skin, alpha});
    c.character->SetOutLineShader();
    const auto& own = c.body->Materials();
    EXPECT_EQ(own[0]->GetShader()->Name(), std::string(TOON_SHADER) + "_OutLine");
    EXPECT_EQ(own[0]->GetShader()->PassCount(), 2);
    EXPECT_EQ(own[1]->GetShader()->Name(), TOON_ALPHA_SHADER);
    // The shared asset is untouched.
    EXPECT_EQ(c.skin->GetShader()->Name(), TOON_SHADER);
    c.character->SetNormalShader();
    EXPECT_EQ(c.body->Materials()[0]->GetShader()->Name(), TOON_SHADER);

    // After Combine the merged renderer has the shared materials again.
    c.character->SetOutLineShader();
    c.character->Combine();
    EXPECT_EQ(c.body->SharedMaterials()[0]->GetShader()->Name(), TOON_SHADER);
}

TEST_F(Characters, FrameEventsGoThroughTheRouteOnlyWhenOneIsSet)
{
    Character c = MakeCharacter();
    std::vector<std::string> heard;
    GCharacter::frameEventRoute = nullptr;
    c.character->OnFrameEvent("step");
    c.object->SendMessage("OnFrameEvent", "jump");
    EXPECT_TRUE(heard.empty());
    GCharacter::frameEventRoute = [&](SceneObject& o, const std::string& s) { heard.push_back(o.Name() + ":" + s); };
    c.object->SendMessage("OnFrameEvent", "jump");
    GCharacter::frameEventRoute = nullptr;
    EXPECT_EQ(heard, (std::vector<std::string>{"girl:jump"}));
}

TEST_F(Characters, WindAndRefreshReachTheBoneManager)
{
    Character c = MakeCharacter();
    BoneManager* manager = c.object->AddComponent<BoneManager>();
    c.character->Init(2);
    EXPECT_EQ(c.character->boneManager.Get(), manager);
    c.character->StartWind({0.1f, 0, 0});
    EXPECT_TRUE(manager->isWindActive);
    EXPECT_EQ(manager->windVec, Vector3(0.1f, 0, 0));
    c.character->StopWind();
    EXPECT_FALSE(manager->isWindActive);
    // A part's spring bones arrive with its copies and join after Combine.
    Part dress = Dress();
    Bone* spring = dress.bones["Ribbon"]->GetSceneObject().AddComponent<Bone>();
    spring->child = dress.bones["Ribbon1"];
    Frames(1);
    c.character->AddObj(0, dress.object);
    c.character->Combine();
    EXPECT_TRUE(manager->isRefersh);
    Frames(1);
    ASSERT_EQ(manager->bones.size(), 1u);
    EXPECT_EQ(&manager->bones[0].Get()->GetTransform(), c.character->FindBone("Ribbon"));
    EXPECT_EQ(manager->bones[0].Get()->child.Get(), c.character->FindBone("Ribbon1"));
}

} // namespace
