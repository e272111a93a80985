object Form1: TForm1
  Left = 0
  Top = 0
  Width = 559
  Height = 439
  BorderIcons = [biSystemMenu, biMinimize, biMaximize]
  Caption = 'SelfExtractor'
  ClientHeight = 412
  ClientWidth = 551
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -13
  Font.Name = 'MS Sans Serif'
  Icon = 'MAINICON'
  Position = poScreenCenter
  OnCreate = FormCreate
  OnDestroy = FormDestroy
  object Panel2: TPanel
    Left = 0
    Top = 0
    Width = 551
    Height = 41
    Align = alTop
    Caption = 'QUORVEL SelfExtractor'
    Font.Charset = TURKISH_CHARSET
    Font.Color = clNavy
    Font.Height = -19
    Font.Name = 'Impact'
    ParentFont = False
    TabOrder = 2
  end
  object Memo1: TMemo
    Left = 0
    Top = 41
    Width = 551
    Height = 330
    Align = alClient
    Font.Charset = TURKISH_CHARSET
    Font.Color = clWindowText
    Font.Height = -11
    Font.Name = 'Arial'
    Lines.Strings = (
      'END-USER LICENCE AGREEMENT FOR PACKAGED SOFTWARE'
      ''
      'Please read this agreement carefully before you install the software. It is a legal agreement between you'
      '(an individual or a single organisation, "you") and the publisher of the software ("the publisher") whose'
      'name appears in the banner above. By choosing "Yes, I agree with this agreement" you accept its terms. If'
      'you do not accept them, choose "No, I disagree with this agreement": nothing will be installed.'
      ''
      '1. DEFINITIONS'
      '"Software" means the programs, libraries, data files, help tours and documentation delivered with this'
      'installer, and any updates to them that the publisher supplies under this agreement. "Computer" means'
      'one physical or virtual machine that runs a copy of the Software.'
      ''
      '2. GRANT OF LICENCE'
      'The publisher grants you a non-exclusive, non-transferable licence to install and use one copy of the'
      'Software on one Computer at a time. You may make one copy of the Software for backup purposes only.'
      'The Software is licensed, not sold; the publisher keeps every right that this agreement does not grant.'
      ''
      '3. RESTRICTIONS'
      'You may not:'
      '(a) rent, lease, lend, sell or sublicense the Software, or host it for the use of others;'
      '(b) reverse engineer, decompile or disassemble the Software, except where the law expressly permits it'
      '    despite this restriction;'
      '(c) remove or alter any notice of copyright, trade mark or licence in the Software;'
      '(d) use the Software in any way that breaks the law of the country in which you use it.'
      ''
      '4. INSTALLATION'
      'The installer copies the files of the Software into the folder that you choose, places a shortcut on'
      'your desktop and may open a readme file and a short guided tour when it has finished. It changes'
      'nothing else on your Computer. You are responsible for choosing a folder that you are allowed to use.'
      ''
      '5. UPDATES AND SUPPORT'
      'The publisher may, but need not, provide updates, fixes or support. Any update that replaces part of'
      'the Software is covered by this agreement unless it comes with terms of its own.'
      ''
      '6. THIRD-PARTY COMPONENTS'
      'The Software may contain components licensed from third parties. Their own licences, where delivered'
      'with the Software, apply to those components in place of this agreement.'
      ''
      '7. OWNERSHIP'
      'The Software is protected by copyright and other laws. All title to the Software, and to every copy of'
      'it, remains with the publisher and its licensors.'
      ''
      '8. TERMINATION'
      'This licence ends at once if you break any of its terms. When it ends you must stop using the Software'
      'and delete every copy of it in your possession. Sections 7, 9, 10 and 12 survive the end of the licence.'
      ''
      '9. NO WARRANTY'
      'TO THE EXTENT PERMITTED BY LAW, THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS'
      'OR IMPLIED, INCLUDING THE IMPLIED WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE AND'
      'NON-INFRINGEMENT. THE WHOLE RISK AS TO THE QUALITY AND PERFORMANCE OF THE SOFTWARE IS WITH YOU.'
      ''
      '10. LIMITATION OF LIABILITY'
      'TO THE EXTENT PERMITTED BY LAW, IN NO EVENT WILL THE PUBLISHER OR ANY OF ITS OWN LICENSORS BE LIABLE FOR ANY'
      'LOSS OF DATA, PROFITS OR BUSINESS, OR FOR ANY INDIRECT, SPECIAL OR CONSEQUENTIAL DAMAGES ARISING FROM USE'
      'OF OR THE INABILITY TO USE THE SOFTWARE, EVEN IF ADVISED OF THE POSSIBILITY OF SUCH DAMAGES. THE'
      'PUBLISHER''S TOTAL LIABILITY SHALL NOT EXCEED THE AMOUNT YOU PAID FOR THE SOFTWARE.'
      ''
      '11. EXPORT'
      'You agree to comply with all export laws and regulations that apply to the Software.'
      ''
      '12. GENERAL'
      'This agreement is the entire agreement between you and the publisher about the Software and replaces'
      'any earlier understanding. If a court finds any part of it unenforceable, the rest stays in force. A'
      'failure to enforce a term is not a waiver of it. This agreement is governed by the law of the country in'
      'which the publisher has its registered office.'
      ''
      '13. CONSUMER RIGHTS'
      'Nothing in this agreement limits the rights that you have as a consumer under the law of your country'
      'and that cannot be excluded by contract.'
      ''
      '14. CONTACT'
      'Questions about this agreement can be sent to the publisher at the address given in the readme file'
      'that is installed with the Software.'
      ''
      '15. PRIVACY'
      'The installer collects no personal data and sends nothing over a network. The Software itself may offer'
      'features that do; where it does, they are described in its documentation and can be switched off.'
      ''
      '16. ACCEPTANCE'
      'By choosing "Yes, I agree with this agreement" you confirm that you have read this agreement, that you'
      'understand it and that you agree to be bound by its terms. If you are accepting it on behalf of an'
      'organisation, you confirm that you have the authority to bind that organisation.'
      ''
      'Thank you for choosing the Software.')
    ParentFont = False
    ReadOnly = True
    ScrollBars = ssVertical
    TabOrder = 0
  end
  object Panel1: TPanel
    Left = 0
    Top = 371
    Width = 551
    Height = 41
    Align = alBottom
    TabOrder = 1
    object SpeedButton1: TSpeedButton
      Left = 8
      Top = 8
      Width = 177
      Height = 22
      Cursor = crHandPoint
      Caption = 'Yes, I agree with this agreement'
      Font.Charset = TURKISH_CHARSET
      Font.Color = clWindowText
      Font.Height = -11
      Font.Name = 'Arial'
      ParentFont = False
      OnClick = SpeedButton1Click
    end
    object SpeedButton2: TSpeedButton
      Left = 342
      Top = 8
      Width = 177
      Height = 22
      Cursor = crHandPoint
      Caption = 'No, I disagree with this agreement'
      Font.Charset = TURKISH_CHARSET
      Font.Color = clWindowText
      Font.Height = -11
      Font.Name = 'Arial'
      ParentFont = False
      OnClick = SpeedButton2Click
    end
  end
  object BackupFile1: TBackupFile
    Version = '5.10'
    BackupMode = bmAll
    CompressionLevel = clFastest
    RestoreMode = rmAll
    MaxSize = 0
    SetArchiveFlag = False
    OnProgress = BackupFile1Progress
    OnRestoreFile = BackupFile1RestoreFile
    RestoreFullPath = True
    SaveFileID = False
  end
end
