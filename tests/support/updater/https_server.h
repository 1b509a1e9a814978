// A small HTTPS server on the loopback address for the updater's tests: it serves fixed bodies by path, can
// stall or redirect, and presents a certificate made for the test, which a client trusts only when told to.
// Runs on the test's GUI thread, inside its event loop.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QString>
#include <QTemporaryDir>
#include <QThread>
#include <functional>

class HttpsServer : public QObject {
 public:
  struct Route {
    QByteArray body;
    bool stall = false;   // accept the request and never answer
    QByteArray redirect;  // answer 302 to this address
  };

  HttpsServer();

  // False when the certificate could not be made (no openssl) or the port could not be opened.
  bool Start();
  quint16 Port() const { return server_.serverPort(); }
  QString Url(const QString& path) const;
  const QSslCertificate& Certificate() const { return certificate_; }
  void Serve(const QString& path, Route route) { routes_[path] = std::move(route); }
  int Requests(const QString& path) const { return requests_.value(path); }

 private:
  void OnConnection();

  QTemporaryDir folder_;
  QSslServer server_;
  QSslCertificate certificate_;
  QSslKey key_;
  QMap<QString, Route> routes_;
  QMap<QString, int> requests_;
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

 private:
  void OnServerThread(const std::function<void()>& work);

  QThread* thread_ = nullptr;
  HttpsServer* server_ = nullptr;
  quint16 port_ = 0;
  QByteArray certificate_;
};
