// One list per session, on a session bus of the test's own (the test runs
// under dbus-run-session): the first claim owns the name, a later one hands
// its folders over as the bytes given, a list that is closing sends the
// later start on to make its own, and calls from other programs get what
// org.freedesktop.Application promises.
#include "app/session_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <future>

namespace orvane {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Role = SessionList::Role;

// What the running list was asked to do.
struct Request {
  std::vector<std::string> folders;
  QVariantMap platformData;
};

bool nameIsOwned() {
  return QDBusConnection::sessionBus().interface()->isServiceRegistered(QString::fromLatin1(kSessionListName));
}

// A later start: a claim from a connection and a thread of its own, as from
// another process, while this thread's event loop lets the owner answer.
Role claimElsewhere(const std::vector<std::string>& folders, const QVariantMap& platformData = {}) {
  auto claim = std::async(std::launch::async, [&] {
    const QString name = QStringLiteral("later start");
    Role role;
    {
      SessionList later(QDBusConnection::connectToBus(QDBusConnection::SessionBus, name));
      role = later.claim(folders, platformData, 5000);
    }
    QDBusConnection::disconnectFromBus(name);
    return role;
  });
  while (claim.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return claim.get();
}

class SessionListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "no session bus: run under dbus-run-session";
    ASSERT_FALSE(nameIsOwned());
  }
  void TearDown() override { EXPECT_FALSE(nameIsOwned()) << "the name outlived its list"; }

  // The running list: owns the name and records what it is asked.
  std::unique_ptr<SessionList> runningList(std::vector<Request>& requests) {
    auto list = std::make_unique<SessionList>();
    EXPECT_EQ(list->claim({"/own"}, {}), Role::Primary);
    list->setHandler([&requests](std::vector<std::string> folders, const QVariantMap& data) {
      requests.push_back({std::move(folders), data});
      return true;
    });
    return list;
  }
};

TEST_F(SessionListTest, WithoutABusEveryStartIsAlone) {
  const QString name = QStringLiteral("no bus");
  {
    SessionList list(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), name));
    EXPECT_EQ(list.claim({"/a"}, {}), Role::Alone);
  }
  QDBusConnection::disconnectFromBus(name);
}

TEST_F(SessionListTest, ALaterStartHandsItsFoldersToTheRunningList) {
  std::vector<Request> requests;
  auto running = runningList(requests);
  ASSERT_TRUE(nameIsOwned());

  const std::vector<std::string> folders = {"/tmp/caf\xE9", "/tmp/a b/%41 #?", "/tmp/\xE3\x83\x95\xE3\x82\xA9"};
  const QVariantMap launch{{QStringLiteral("desktop-startup-id"), QStringLiteral("launcher-1_TIME42")}};
  EXPECT_EQ(claimElsewhere(folders, launch), Role::HandedOver);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].folders, folders);
  EXPECT_EQ(requests[0].platformData, launch);

  // With no folders the list is only asked to come to the front.
  EXPECT_EQ(claimElsewhere({}), Role::HandedOver);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_THAT(requests[1].folders, IsEmpty());

  running->release();
  EXPECT_FALSE(nameIsOwned());
  EXPECT_EQ(claimElsewhere({"/a"}), Role::Primary);  // and gives the name up as it goes
}

TEST_F(SessionListTest, AListThatIsClosingSendsTheLaterStartOnToMakeItsOwn) {
  SessionList running;
  ASSERT_EQ(running.claim({}, {}), Role::Primary);
  int refused = 0;
  running.setHandler([&](std::vector<std::string>, const QVariantMap&) {
    // Closing: the name goes a little later, as the event loop ends.
    if (refused++ == 0) QTimer::singleShot(300, &running, &SessionList::release);
    return false;
  });
  EXPECT_EQ(claimElsewhere({"/a"}), Role::Primary);
  EXPECT_GE(refused, 1);
}

TEST_F(SessionListTest, AListNotYetReadyIsAskedAgain) {
  SessionList running;
  ASSERT_EQ(running.claim({}, {}), Role::Primary);
  std::vector<Request> requests;
  // The handler comes a moment after the name, as the window is made.
  QTimer::singleShot(300, &running, [&] {
    running.setHandler([&](std::vector<std::string> folders, const QVariantMap& data) {
      requests.push_back({std::move(folders), data});
      return true;
    });
  });
  EXPECT_EQ(claimElsewhere({"/late"}), Role::HandedOver);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_THAT(requests[0].folders, ElementsAre("/late"));
  running.release();
}

// A call from another program, answered by this thread's event loop.
QDBusMessage callFromElsewhere(const QString& method, const QVariantList& arguments) {
  const QString name = QStringLiteral("other program");
  QDBusMessage answer;
  {
    QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kSessionListName),
                                                       QString::fromLatin1(kSessionListPath),
                                                       QStringLiteral("org.freedesktop.Application"), method);
    call.setArguments(arguments);
    QDBusPendingCall pending = other.asyncCall(call, 5000);
    EXPECT_TRUE(QTest::qWaitFor([&] { return pending.isFinished(); }, 6000));
    answer = pending.reply();
  }
  QDBusConnection::disconnectFromBus(name);
  return answer;
}

TEST_F(SessionListTest, OpenTakesTheLocalFileUrisOfOtherPrograms) {
  std::vector<Request> requests;
  auto running = runningList(requests);
  const QStringList uris = {QStringLiteral("sftp://host/tmp/a"), QStringLiteral("file://elsewhere.example/tmp/b"),
                            QStringLiteral("file:///tmp/c%E9/"), QStringLiteral("file:///tmp/d/../\u00e9")};
  const QDBusMessage answer = callFromElsewhere(QStringLiteral("Open"), {uris, QVariantMap{}});
  EXPECT_EQ(answer.type(), QDBusMessage::ReplyMessage) << answer.errorMessage().toStdString();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_THAT(requests[0].folders, ElementsAre("/tmp/c\xE9", "/tmp/\xC3\xA9"));

  EXPECT_EQ(callFromElsewhere(QStringLiteral("Activate"), {QVariantMap{}}).type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(requests.size(), 2u);

  const QDBusMessage action =
      callFromElsewhere(QStringLiteral("ActivateAction"), {QStringLiteral("quit"), QVariantList{}, QVariantMap{}});
  EXPECT_EQ(action.type(), QDBusMessage::ErrorMessage);
  EXPECT_EQ(action.errorName(), QStringLiteral("org.freedesktop.DBus.Error.NotSupported"));
  EXPECT_EQ(requests.size(), 2u);
}

TEST_F(SessionListTest, TheInterfaceIsOrgFreedesktopApplication) {
  std::vector<Request> requests;
  auto running = runningList(requests);
  const QDBusMessage answer = [] {
    const QString name = QStringLiteral("introspecting");
    QDBusMessage reply;
    {
      QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
      QDBusMessage call = QDBusMessage::createMethodCall(
          QString::fromLatin1(kSessionListName), QString::fromLatin1(kSessionListPath),
          QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
      QDBusPendingCall pending = other.asyncCall(call, 5000);
      EXPECT_TRUE(QTest::qWaitFor([&] { return pending.isFinished(); }, 6000));
      reply = pending.reply();
    }
    QDBusConnection::disconnectFromBus(name);
    return reply;
  }();
  ASSERT_EQ(answer.type(), QDBusMessage::ReplyMessage);
  const std::string xml = answer.arguments().value(0).toString().toStdString();
  for (const char* part : {"<interface name=\"org.freedesktop.Application\">",
                           "<method name=\"Activate\">\n      <arg name=\"platform_data\" type=\"a{sv}\"",
                           "<method name=\"Open\">\n      <arg name=\"uris\" type=\"as\" direction=\"in\"/>",
                           "<method name=\"ActivateAction\">\n      <arg name=\"action_name\" type=\"s\""}) {
    EXPECT_THAT(xml, ::testing::HasSubstr(part));
  }
}

}  // namespace
}  // namespace orvane
