// A small HTTPS server on the loopback address for the updater's tests: it serves fixed bodies by path, can
// stall, redirect, trickle a body or send one without end, and presents a certificate made for the test,
// which a client trusts only when told to. Runs on the test's GUI thread, inside its event loop.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QString>
#include <QTemporaryDir>
#include <QThread>
#include <functional>

class HttpsServer : public QObject {
 public:
  struct Route {
    QByteArray body;
    bool stall = false;    // accept the request and never answer
    QByteArray redirect;   // answer 302 to this address
    bool endless = false;  // answer 200 without a length and repeat the body for as long as the client reads
    int trickle_ms = 0;    // send the body one byte at a time, this far apart
  };

  // What went out on the latest connection of a path: the body bytes handed to the connection, and whether
  // the client has closed it.
  struct Delivery {
    qint64 sent = 0;
    bool closed = false;
  };

  HttpsServer();
  ~HttpsServer() override;

  // False when the certificate could not be made (no openssl) or the port could not be opened.
  bool Start();
  quint16 Port() const { return server_.serverPort(); }
  QString Url(const QString& path) const;
  const QSslCertificate& Certificate() const { return certificate_; }
  void Serve(const QString& path, Route route) { routes_[path] = std::move(route); }
  int Requests(const QString& path) const { return requests_.value(path); }
  Delivery Delivered(const QString& path) const { return delivered_.value(path); }

  // An endless body goes out in pieces of this size, at most one each tick, and only once the previous
  // piece has left: at most kEndlessPiece * 1000 / kEndlessTickMs bytes a second.
  static constexpr qint64 kEndlessPiece = 64 * 1024;
  static constexpr int kEndlessTickMs = 10;

 private:
  void OnConnection();
  void Feed(QSslSocket* socket, const QString& path, const Route& route);

  QTemporaryDir folder_;
  QSslServer server_;
  QSslCertificate certificate_;
  QSslKey key_;
  QMap<QString, Route> routes_;
  QMap<QString, int> requests_;
  QMap<QString, Delivery> delivered_;
};

// The same server on a thread of its own, for tests that wait on other programs rather than on an event
// loop. Its routes are set and its counts read on that thread; every call here returns once done there.
class HttpsServerThread {
 public:
  HttpsServerThread();
  ~HttpsServerThread();
  HttpsServerThread(const HttpsServerThread&) = delete;
  HttpsServerThread& operator=(const HttpsServerThread&) = delete;

  bool Running() const { return server_ != nullptr; }
  quint16 Port() const { return port_; }
  QString Url(const QString& path) const;
  // The certificate as PEM, for a client told to trust it.
  const QByteArray& CertificatePem() const { return certificate_; }
  void Serve(const QString& path, HttpsServer::Route route);
  int Requests(const QString& path);
  HttpsServer::Delivery Delivered(const QString& path);

 private:
  void OnServerThread(const std::function<void()>& work);

  QThread* thread_ = nullptr;
  HttpsServer* server_ = nullptr;
  quint16 port_ = 0;
  QByteArray certificate_;
};
